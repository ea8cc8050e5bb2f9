// One run of a trace: the rows from the gates coming on to the gates going off, paired
// with the command and the report of the same run from the session's console log.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "trace.h"

namespace tool {

struct RunCommand {
    bool position = true;  // A/B moves, else F/R speed runs
    int direction = 1;     // +1 forward (A, F), -1 reverse (B, R)
    int value = 0;         // output degrees or output rpm
    std::string text;      // "A30"
};

// "A30", "B90", "F20", "R50"; nullopt if it is none of these.
std::optional<RunCommand> ParseCommand(const std::string& text);

struct RunView {
    int number = 0;  // 1-based among the runs of the trace
    int runs_in_trace = 0;
    std::size_t first = 0;  // row index of the first row with the gates driven
    std::size_t last = 0;   // ... and of the last
    double start_s = 0.0;
    double active_start_s = 0.0;  // the end of the 50 ms zero-current stage
    double end_s = 0.0;
    std::optional<RunCommand> command;
    nlohmann::json report;  // the run's record of oryx report, or null
    // The phase currents' zero readings U, V, W [ADC counts] the firmware measured last
    // before the run (the log's ZERO PASS), if the log has them.
    std::optional<std::array<double, 3>> adc_zero;
};

// Run `number` (0: the last) of the trace, the one `trace` holds; `log_path` and
// `command` may be empty. Throws
// std::runtime_error when the run does not exist or the log's runs do not pair up.
RunView SelectRun(const Trace& trace, int number, const std::string& log_path,
                  const std::string& command);

// The true phase currents in the firmware's rotor frame [A]: the electrical angle from
// the sensor reading by the firmware's formula.
struct RotorAmps {
    double d = 0.0;
    double q = 0.0;
};
RotorAmps RotorFrameAmps(const TraceRow& row);

// The output speed as the firmware measures it: sensor counts over its 10 ms window.
std::vector<double> MeasuredOutputRpm(const std::vector<TraceRow>& rows);

// The command's reference at time `t`: the target angle turned since the run started
// (moves) or the speed ramp (speed runs), in output degrees or output rpm, signed; NaN
// after the run's end.
double ReferenceAt(const RunView& view, double t);

}  // namespace tool
