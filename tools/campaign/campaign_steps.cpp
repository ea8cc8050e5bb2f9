#include "campaign_steps.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "campaign_report.h"
#include "tally.h"

namespace campaign {

std::vector<Parameter> ParametersNamed(const std::vector<std::string>& names)
{
    std::vector<Parameter> parameters;
    for (const std::string& name : names) {
        Parameter parameter;
        parameter.section = name.substr(0, name.find('.'));
        parameter.key = name.substr(name.find('.') + 1U);
        parameters.push_back(parameter);
    }
    return parameters;
}

std::string BaseText(const toml::value& base)
{
    std::ostringstream text;
    text << base;
    return text.str();
}

void RunPlanned(const std::vector<PlannedRun>& runs, const RunMaker& maker, unsigned jobs,
                Progress& progress, const std::function<void(const RunResult&)>& take)
{
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::string failure;
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            for (std::size_t r = next++; r < runs.size(); r = next++) {
                const PlannedRun& run = runs[r];
                try {
                    const DrawnBench bench{run.values, {run.start_angle_deg}};
                    RunResult result{run.plan, run.run, Digest(RunLine(run)), run.command,
                                     maker.Run(bench, 0, run.command, run.sim_seed,
                                               "run" + std::to_string(run.run))};
                    const std::lock_guard<std::mutex> lock(mutex);
                    take(result);
                } catch (const std::exception& error) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (failure.empty()) {
                        failure = "run " + std::to_string(run.run) + ": " + error.what();
                    }
                    next = runs.size();
                }
                progress.Done();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
}

Table MakeTable(const Plan& plan, const std::vector<RunResult>& results)
{
    const std::vector<PlannedRun> planned = PlannedRuns(plan);
    std::vector<std::optional<RunResult>> got(planned.size());
    for (const RunResult& result : results) {
        const std::string which = "the result of run " + std::to_string(result.run);
        if (result.plan != plan.id) {
            throw std::runtime_error(which + " is of another plan (" + result.plan + ", this is " +
                                     plan.id + ")");
        }
        if (result.run >= planned.size()) {
            throw std::runtime_error(which + ": the plan has runs 0.." +
                                     std::to_string(planned.size() - 1U));
        }
        const PlannedRun& run = planned[result.run];
        if (result.run_line != Digest(RunLine(run)) || result.command != run.command) {
            throw std::runtime_error(which + " is not of the plan's run (its line was edited)");
        }
        std::optional<RunResult>& kept = got[result.run];
        if (kept && (kept->ending.ending != result.ending.ending ||
                     kept->ending.passed != result.ending.passed ||
                     kept->ending.figures != result.ending.figures)) {
            throw std::runtime_error(which + " is given twice with two endings (" +
                                     kept->ending.ending + ", " + result.ending.ending +
                                     "): not the same simulator?");
        }
        kept = result;
    }
    Table table;
    for (std::size_t r = 0; r < got.size(); ++r) {
        if (!got[r]) {
            table.missing.push_back(r);
        }
    }
    if (!table.missing.empty()) {
        return table;
    }
    const CampaignSetup& setup = plan.setup;
    std::vector<DrawnBench> drawn;
    drawn.reserve(setup.benches);
    for (unsigned b = 0; b < setup.benches; ++b) {
        drawn.push_back(DrawBench(setup.parameters, setup.seed, b, setup.start_angles));
    }
    std::vector<RunRecord> runs;
    runs.reserve(planned.size());
    for (std::size_t r = 0; r < planned.size(); ++r) {
        const RunEnding& ending = got[r]->ending;
        runs.push_back(RunRecord{planned[r].bench, planned[r].angle_index, planned[r].command,
                                 planned[r].sim_seed, ending.ending, ending.passed,
                                 ending.figures});
    }
    const Tally tally = TallyRuns(runs, drawn, setup.parameters, setup.commands, setup.seed);
    table.markdown = MarkdownReport(setup, tally, runs);
    table.json = JsonReport(setup, tally, runs, drawn);
    return table;
}

std::string MissingText(const std::vector<uint64_t>& missing, uint64_t total, std::size_t most)
{
    std::string text;
    std::size_t named = 0;
    for (std::size_t k = 0; k < missing.size();) {
        std::size_t end = k;
        while (end + 1U < missing.size() && missing[end + 1U] == missing[end] + 1U) {
            ++end;
        }
        if (named == most) {
            text += ", ...";
            break;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(missing[k]) +
                (end > k ? ".." + std::to_string(missing[end]) : "");
        ++named;
        k = end + 1U;
    }
    return text + " (" + std::to_string(missing.size()) + " of " + std::to_string(total) + " runs)";
}

}  // namespace campaign
