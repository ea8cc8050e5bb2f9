/*
 * Carries out two commands on a trace: one writes a run's figures as JSON, the other passes the
 * run on for plotting. Both load the trace, print its warnings to stderr and select the run by the
 * same options. Exceptions are left to the caller.
 */
#include <iostream>

#include "commands.h"
#include "metrics.h"
#include "plot.h"
#include "run_view.h"
#include "trace.h"

namespace tool {

namespace {

Trace LoadTrace(const std::string& path)
{
    Trace trace = ReadTrace(path);
    for (const auto& warning : trace.warnings) {
        std::cerr << "oryx: " << path << ": " << warning << "\n";
    }
    return trace;
}

}  // namespace

int Metrics(const TraceOptions& options)
{
    const Trace trace = LoadTrace(options.trace);
    const RunView view = SelectRun(trace, options.run, options.report, options.command);
    if (!view.command) {
        std::cerr << "oryx: the run's command is unknown (give --report LOG or --command): only "
                     "the figures of any run follow\n";
    }
    nlohmann::json out = RunMetrics(trace, view);
    out["trace"] = options.trace;
    // The replace handler substitutes invalid UTF-8, for instance in a path, where dump() would
    // otherwise throw.
    WriteOutput(options.output,
                out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return 0;
}

int Plot(const TraceOptions& options)
{
    const Trace trace = LoadTrace(options.trace);
    const RunView view = SelectRun(trace, options.run, options.report, options.command);
    PlotRun(trace, view, options.output);
    return 0;
}

}  // namespace tool
