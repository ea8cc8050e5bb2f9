// The four commands of the oryx program, each returning its exit code.
#pragma once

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
};
int Plot(const TraceOptions& options);
int Metrics(const TraceOptions& options);

}  // namespace tool
