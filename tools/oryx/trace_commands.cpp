#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "metrics.h"
#include "output_file.h"
#include "plot.h"
#include "run_view.h"
#include "trace.h"

namespace tool {

namespace {

Trace LoadTrace(const TraceOptions& options, double before_s, double after_s)
{
    if (options.run < 0) {
        throw std::runtime_error("--run counts the runs from 1 (0: the last)");
    }
    return ReadTraceRun(options.trace, options.run, before_s, after_s,
                        [&options](const std::string& warning) {
                            std::cerr << "oryx: " << options.trace << ": " << warning << "\n";
                        });
}

}  // namespace

int Metrics(const TraceOptions& options)
{
    const std::vector<std::string> inputs{options.trace, options.report};
    if (options.output.empty()) {
        files::CheckStdout(inputs);
    } else {
        files::CheckOutput(options.output, inputs);
    }
    const Trace trace = LoadTrace(options, 0.0, 0.0);
    const RunView view = SelectRun(trace, options.run, options.report, options.command);
    if (!view.command) {
        std::cerr << "oryx: the run's command is unknown (give --report LOG or --command): only "
                     "the figures of any run follow\n";
    }
    nlohmann::json out = RunMetrics(trace, view);
    out["trace"] = options.trace;
    files::WriteOutput(options.output, inputs,
                       out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return 0;
}

int Plot(const TraceOptions& options)
{
    const std::vector<std::string> inputs{options.trace, options.report};
    files::CheckOutput(options.output, inputs);
    const Trace trace = LoadTrace(options, kBeforeRunS, kAfterRunS);
    const RunView view = SelectRun(trace, options.run, options.report, options.command);
    PlotRun(trace, view, options.output, inputs);
    return 0;
}

}  // namespace tool
