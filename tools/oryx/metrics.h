// Control-quality figures of one run of a trace.
//   any run:  peak and RMS phase current, the longest interval between trace samples,
//             time with the gates driven
//   a move:   rise time (10 % to 90 % of the step), settle time (the controller's own
//             rule: within 1 output degree of the target and below 2 motor rpm for
//             30 position updates, 290 ms), overshoot and final error in output degrees
//   a speed run: steady speed error against the command and ripple over the second
//             half of the active stage, in output rpm
// Times are counted from the start of the active stage (the end of the 50 ms zero stage).
#pragma once

#include <nlohmann/json.hpp>

#include "run_view.h"
#include "trace.h"

namespace tool {

nlohmann::json RunMetrics(const Trace& trace, const RunView& view);

}  // namespace tool
