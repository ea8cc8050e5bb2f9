// The four commands of the oryx program, each returning its exit code.
#pragma once

#include <optional>
#include <string>

namespace tool {

struct RunOptions {
    std::string script;
    std::string port;
    std::string log;
    bool reset = false;  // reset the board before the script
};
int RunScript(const RunOptions& options);

struct ReportOptions {
    std::string log;
    std::string output;
};
int Report(const ReportOptions& options);

struct TraceOptions {
    std::string trace;
    std::string output;
    std::string report;
    std::string command;  // "A30" when there is no log to tell
    int run = 0;          // 1-based; 0 the last
    // oryx plot alone:
    std::optional<double> from_s;  // the time window, from the gates coming on
    std::optional<double> to_s;
    std::string channels;            // "motion,sensed"; empty: every panel the trace has
    std::string compare;             // a second trace whose run is drawn over this one
    std::optional<int> compare_run;  // its run (default: the number of --run)
    std::string script;              // the trace's script, naming its actions
    std::string gnuplot_dir;         // also write the gnuplot script and data here
};
int Plot(const TraceOptions& options);
int Metrics(const TraceOptions& options);

}  // namespace tool
