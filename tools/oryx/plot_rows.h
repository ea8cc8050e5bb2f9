// The rows a picture of a run draws: its time window of the trace, thinned to what a
// picture holds, as the columns of gnuplot's data file; the firmware's sensed currents
// and their peak; the compare run's rows.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot.h"
#include "run_view.h"
#include "trace.h"

namespace tool {

// A window longer than this shows its currents in the rotor frame only: three phase
// bands would fill the panel solid.
constexpr double kLongestPhasePlotS = 1.0;
// The firmware's conversion: 12.207 mA per count of |reading - zero|.
constexpr double kAmpsPerCount = 0.012207;
// The ADC's mid-scale, the zero taken when the log gives none.
constexpr double kAdcMidScale = 2048.0;

// Columns of the data file, from 1.
enum Column : int {
    kTime = 1,
    kTurned,
    kReference,
    kSpeedTrue,
    kSpeedMeasured,
    kPhaseU,
    kPhaseV,
    kPhaseW,
    kIqMean,
    kCcr1,
    kCcr2,
    kCcr3,
    kGates,
    kIdMean,
    kSensedU,
    kSensedV,
    kSensedW,
    kSensedLargest,
    kSensorError,
    kFirstWatched,
};
// The compare run's data file.
enum CompareColumn : int { kCmpTime = 1, kCmpTurned, kCmpSpeed, kCmpIqMean, kCmpIdMean };

// The rows drawn: a window of the kept rows, every `stride`-th.
struct Window {
    double from = 0.0;  // from the gates coming on
    double to = 0.0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t stride = 1;
    bool phases = true;  // short enough for the three phase currents
};

// The window `request` asks for (by default the run and the picture's margins) of the
// trace's kept rows; throws std::runtime_error if it holds none of them.
Window ChooseWindow(const Trace& trace, const RunView& view, const PlotRequest& request);

// The data file of the window's rows: the columns of Column, one line a row.
std::string RunData(const Trace& trace, const RunView& view, const Window& w,
                    const std::array<double, 3>& zero);

// The largest phase current the firmware sensed in the run's rows of the window: what
// an over-current trip saw.
struct SensedPeak {
    double t = 0.0;  // from the gates coming on
    double amps = 0.0;
    int phase = 0;
};
std::optional<SensedPeak> PeakSensed(const Trace& trace, const RunView& view, const Window& w,
                                     const std::array<double, 3>& zero);

// The compare run's data file over the same window: the columns of CompareColumn.
std::string CompareData(const CompareRun& compare, const Window& w);

// A number for gnuplot: NaN (no point) where it is not finite.
std::string PlotNumber(double value);

}  // namespace tool
