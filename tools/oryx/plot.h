// The picture of one run on one time axis: motion against its command with the quality
// figures marked, the true currents, what the firmware was given (its current
// conversions against the trip levels, its angle reading against the truth), watched
// variables, compare values and gate drive; the stage boundary, the run's end and the
// script's actions marked; optionally a second run overlaid.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot_events.h"
#include "run_view.h"
#include "trace.h"

namespace tool {

// The picture's time before the gates come on and after they go off (the rotor
// coasting); the trace's rows of the run and these margins are what it needs.
constexpr double kBeforeRunS = 0.1;
constexpr double kAfterRunS = 0.3;
// The earliest --from the trace reader keeps rows for (its margin before a run).
constexpr double kEarliestFromS = -1.0;

// The panels, top to bottom in the order given.
enum class Panel { kMotion, kCurrents, kSensed, kSensor, kWatched, kPwm };

// "motion,sensed,pwm" into panels; throws std::runtime_error naming a word that is no
// panel, a repeated one, or an empty list.
std::vector<Panel> ParsePanels(const std::string& list);

// A second run drawn over the first, aligned at its gates coming on.
struct CompareRun {
    const Trace* trace = nullptr;
    RunView view;
    std::string name;  // its trace's file name, for the legend
};

struct PlotRequest {
    std::optional<double> from_s;  // the time window, from the gates coming on
    std::optional<double> to_s;
    std::vector<Panel> panels;  // empty: every panel the trace has
    std::optional<CompareRun> compare;
    ScriptEvents events;
    std::string gnuplot_dir;  // also write the gnuplot script and its data here
};

// Writes a PNG to `png_path` (never one of `inputs`) through gnuplot; throws
// std::runtime_error on failure, on a window without rows of the run and on a panel the
// trace has no columns for.
void PlotRun(const Trace& trace, const RunView& view, const PlotRequest& request,
             const std::string& png_path, const std::vector<std::string>& inputs);

}  // namespace tool
