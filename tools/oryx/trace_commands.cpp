#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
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
    const std::vector<std::string> inputs{options.trace, options.report, options.compare,
                                          options.script};
    files::CheckOutput(options.output, inputs);
    for (const auto& [name, value] :
         {std::pair{"--from", options.from_s}, {"--to", options.to_s}}) {
        if (value && !std::isfinite(*value)) {
            throw std::runtime_error(std::string(name) + " needs a number of seconds");
        }
    }
    if (options.from_s && *options.from_s < kEarliestFromS) {
        throw std::runtime_error("--from: a run's trace keeps 1 s before the gates come on; " +
                                 std::to_string(*options.from_s) + " is earlier");
    }
    if (options.from_s && options.to_s && *options.from_s >= *options.to_s) {
        throw std::runtime_error("--from must come before --to");
    }
    if (!options.gnuplot_dir.empty() && !std::filesystem::is_directory(options.gnuplot_dir)) {
        throw std::runtime_error("--gnuplot " + options.gnuplot_dir + ": not a folder");
    }
    PlotRequest request;
    request.from_s = options.from_s;
    request.to_s = options.to_s;
    if (!options.channels.empty()) {
        request.panels = ParsePanels(options.channels);
    }
    request.gnuplot_dir = options.gnuplot_dir;
    // The rows a window needs beyond the picture's usual margins.
    const double before_s = std::max(kBeforeRunS, -options.from_s.value_or(0.0));
    const double after_s = std::max(kAfterRunS, options.to_s.value_or(0.0));
    const Trace trace = LoadTrace(options, before_s, after_s);
    const RunView view = SelectRun(trace, options.run, options.report, options.command);
    request.events = ReadScriptEvents(trace, options.script);
    std::optional<Trace> other;
    if (!options.compare.empty()) {
        TraceOptions compare = options;
        compare.trace = options.compare;
        compare.run = options.compare_run.value_or(options.run);
        if (compare.run < 0) {
            throw std::runtime_error("--compare-run counts the runs from 1 (0: the last)");
        }
        other = LoadTrace(compare, before_s, after_s);
        request.compare = CompareRun{&*other, SelectRun(*other, compare.run, "", ""),
                                     std::filesystem::path(options.compare).filename().string()};
    }
    PlotRun(trace, view, request, options.output, inputs);
    return 0;
}

}  // namespace tool
