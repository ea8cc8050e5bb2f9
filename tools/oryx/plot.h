// The picture of one run: motion against its command, phase currents and Iq, compare
// values and gate drive, on one time axis with the stage boundary and the run's end.
#pragma once

#include <string>
#include <vector>

#include "run_view.h"
#include "trace.h"

namespace tool {

// The picture's time before the gates come on and after they go off (the rotor
// coasting); the trace's rows of the run and these margins are what it needs.
constexpr double kBeforeRunS = 0.1;
constexpr double kAfterRunS = 0.3;

// Writes a PNG to `png_path` (never one of `inputs`) through gnuplot; throws
// std::runtime_error on failure.
void PlotRun(const Trace& trace, const RunView& view, const std::string& png_path,
             const std::vector<std::string>& inputs);

}  // namespace tool
