#include "campaign_report.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace campaign {

namespace {

using Json = nlohmann::ordered_json;

// Failing runs the Markdown names per command, for --replay.
constexpr std::size_t kListedFailures = 5;

// Keeps four significant digits and drops trailing zeros, so 0.000123456 gives 0.0001235 and
// 12345.6 gives 1.235e+04.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

std::string PValue(double p)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", p);
    return text;
}

std::string Range(const Slice& slice)
{
    return Number(slice.low) + ".." + Number(slice.high);
}

// An empty group gives 0 instead of dividing by zero. The cast comes before the division, so 3 of
// 4 gives 0.75 and not the integer 0.
double Rate(unsigned part, unsigned whole)
{
    return whole == 0U ? 0.0 : static_cast<double>(part) / whole;
}

// "5/6, 83.3 % (43.6..97.0 %)".
std::string RateWithInterval(unsigned part, unsigned whole)
{
    const Interval interval = Wilson(part, whole);
    char text[64];
    std::snprintf(text, sizeof(text), "%u/%u, %.1f %% (%.1f..%.1f %%)", part, whole,
                  100.0 * Rate(part, whole), 100.0 * interval.low, 100.0 * interval.high);
    return text;
}

std::string SliceText(const Slice& slice)
{
    return Range(slice) + ": " + std::to_string(slice.failures) + "/" + std::to_string(slice.runs) +
           " from " + std::to_string(slice.failing_benches) + "/" + std::to_string(slice.benches) +
           " benches";
}

std::string FigureText(const Percentiles& p)
{
    if (p.count == 0U) {
        return "";
    }
    return Number(p.p50) + " (" + Number(p.p5) + ".." + Number(p.p95) + "; " + Number(p.min) +
           ".." + Number(p.max) + ")";
}

// A drawn value to the digits a reader needs (the replay draws it again in full).
double Significant(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return std::strtod(text, nullptr);
}

bool IsMove(const std::string& command)
{
    return command[0] == 'A' || command[0] == 'B';
}

Json IntervalJson(unsigned part, unsigned whole)
{
    const Interval interval = Wilson(part, whole);
    return Json::array({interval.low, interval.high});
}

Json ClusterJson(const Cluster& cluster, const std::vector<Parameter>& parameters)
{
    Json slices = Json::array();
    for (const Slice& slice : cluster.slices) {
        slices.push_back({{"low", slice.low},
                          {"high", slice.high},
                          {"runs", slice.runs},
                          {"failures", slice.failures},
                          {"failure_rate_interval_95", IntervalJson(slice.failures, slice.runs)},
                          {"benches", slice.benches},
                          {"failing_benches", slice.failing_benches}});
    }
    return {{"parameter", Name(parameters[cluster.parameter])},
            {"p", cluster.p},
            {"chi_square", cluster.chi_square},
            {"spread", cluster.spread},
            {"slices", slices}};
}

}  // namespace

std::string MarkdownReport(const CampaignSetup& setup, const Tally& tally,
                           const std::vector<RunRecord>& runs)
{
    const auto& parameters = setup.parameters;
    const double bar = FollowBar(parameters.size());
    std::ostringstream md;
    unsigned passes = 0;
    for (const CommandTally& command : tally.commands) {
        passes += command.passes;
    }
    const auto total = static_cast<unsigned>(runs.size());
    md << "# Robustness campaign\n\n"
       << "Made by `" << setup.command_line << "`: " << setup.benches << " benches drawn from the "
       << "distributions of `" << setup.distributions << "` (below) over `" << setup.base_bench
       << "`, each from " << setup.start_angles << " start angles (uniform over the turn), "
       << "every command in its own power-up (H, Z, the command, Y); campaign seed " << setup.seed
       << "; " << total << " runs, failed " << RateWithInterval(total - passes, total) << ".\n\n"
       << "Every rate is failures/runs with its 95 % Wilson interval, which takes the runs as "
       << "independent; the runs of one bench share its values, so where the failures "
       << "come from few benches the benches are counted too. A run is rerun alone by "
       << "`--replay N` with the same options.\n\n";

    md << "## Pass rate per command\n\n"
       << "| command | failed | pass rate (95 %) | benches failing it | endings |\n"
       << "|---|---:|---:|---:|---|\n";
    for (const CommandTally& command : tally.commands) {
        std::string endings;
        for (const auto& [ending, count] : command.endings) {
            endings += (endings.empty() ? "" : ", ") + ending + " " + std::to_string(count);
        }
        const Interval pass = Wilson(command.passes, command.runs);
        char rate[64];
        std::snprintf(rate, sizeof(rate), "%.1f %% (%.1f..%.1f %%)",
                      100.0 * Rate(command.passes, command.runs), 100.0 * pass.low,
                      100.0 * pass.high);
        md << "| " << command.command << " | " << command.runs - command.passes << "/"
           << command.runs << " | " << rate << " | " << command.failing_benches << "/"
           << command.benches << " | " << endings << " |\n";
    }

    md << "\n## Quality of the passed runs\n\n"
       << "From `oryx metrics` of each run's trace: the median (5th..95th percentile; lowest.."
       << "highest) over the command's passed runs. A move's settle time counts from the end "
       << "of the 50 ms zero stage by the controller's own rule on the true motion, its final "
       << "error is the target less the true output's turn; a speed run's steady error is the "
       << "command less the true output speed's mean over the second half, its ripple that "
       << "speed's RMS about its mean.\n\n| command | measured |";
    for (const FigureInfo& figure : kFigures) {
        md << " " << figure.what << " |";
    }
    md << "\n|---|---:|";
    for (std::size_t f = 0; f < kFigureCount; ++f) {
        md << "---|";
    }
    md << "\n";
    for (const CommandTally& command : tally.commands) {
        const bool move = IsMove(command.command);
        md << "| " << command.command << " | "
           << command.figures[move ? kFinalError : kSteadyError].count << " |";
        for (unsigned f = 0; f < kFigureCount; ++f) {
            md << " " << FigureText(command.figures[f]) << " |";
        }
        md << "\n";
    }

    md << "\n## What the failures follow, per command\n\n"
       << "Each parameter's range in five equal slices (equal in log for a log-uniform one); "
       << "p is the chance that benches dealt their outcomes at random would spread the "
       << "failures over the slices as unevenly (chi-square, " << kDeals << " deals, the bench "
       << "the unit). The failures follow a parameter when p < " << PValue(bar)
       << " (0.05 over the " << parameters.size() << " parameters).\n\n"
       << "| command | failed | most telling parameter | p | its worst slice | there | follows |\n"
       << "|---|---:|---|---:|---|---:|---|\n";
    for (std::size_t c = 0; c < tally.commands.size(); ++c) {
        const CommandTally& command = tally.commands[c];
        const unsigned failures = command.runs - command.passes;
        if (failures == 0U || tally.command_clusters[c].empty()) {
            md << "| " << command.command << " | 0 | | | | | |\n";
            continue;
        }
        if (failures == command.runs) {
            md << "| " << command.command << " | " << failures
               << " | every run failed: nothing to tell apart | | | | |\n";
            continue;
        }
        const Cluster& top = tally.command_clusters[c].front();
        const Parameter& parameter = parameters[top.parameter];
        const Slice& worst = top.Worst();
        md << "| " << command.command << " | " << failures << " | " << Name(parameter) << " | "
           << PValue(top.p) << " | " << Range(worst) << " " << parameter.unit << " ("
           << worst.failing_benches << "/" << worst.benches << " benches) | "
           << RateWithInterval(worst.failures, worst.runs) << " | "
           << (top.p < bar ? "yes" : "no: within chance") << " |\n";
    }

    md << "\n## Where the failures of all runs lie\n\n"
       << "Failures/runs per slice and the benches they come from, the most telling parameter "
       << "first.\n\n| parameter | unit | p |";
    for (unsigned s = 1; s <= kSlices; ++s) {
        md << " slice " << s << " |";
    }
    md << "\n|---|---|---:|";
    for (unsigned s = 0; s < kSlices; ++s) {
        md << "---|";
    }
    md << "\n";
    for (const Cluster& cluster : tally.clusters) {
        const Parameter& parameter = parameters[cluster.parameter];
        md << "| " << Name(parameter) << " | " << parameter.unit << " | " << PValue(cluster.p)
           << " |";
        for (const Slice& slice : cluster.slices) {
            md << " " << SliceText(slice) << " |";
        }
        md << "\n";
    }

    md << "\n## Failing runs to replay\n\n"
       << "The first " << kListedFailures << " failing runs of each command (all are in the "
       << "JSON).\n\n| command | runs (bench, start angle index: ending) |\n|---|---|\n";
    for (const CommandTally& command : tally.commands) {
        std::string listed;
        std::size_t count = 0;
        for (std::size_t r = 0; r < runs.size() && count < kListedFailures; ++r) {
            if (runs[r].command == command.command && !runs[r].passed) {
                listed += (listed.empty() ? "" : ", ") + std::to_string(r) + " (" +
                          std::to_string(runs[r].bench) + ", " +
                          std::to_string(runs[r].angle_index) + ": " + runs[r].ending + ")";
                ++count;
            }
        }
        if (!listed.empty()) {
            md << "| " << command.command << " | " << listed << " |\n";
        }
    }

    md << "\n## The distributions\n\n| parameter | unit | range | distribution | why |\n"
       << "|---|---|---|---|---|\n";
    for (const Parameter& parameter : parameters) {
        md << "| " << Name(parameter) << " | " << parameter.unit << " | " << Number(parameter.low)
           << ".." << Number(parameter.high) << " | "
           << (parameter.log_uniform ? "log-uniform" : "uniform") << " | " << parameter.reason
           << " |\n";
    }
    return md.str();
}

Json ParametersJson(const std::vector<Parameter>& parameters)
{
    Json listed = Json::array();
    for (const Parameter& parameter : parameters) {
        listed.push_back({{"name", Name(parameter)},
                          {"unit", parameter.unit},
                          {"low", parameter.low},
                          {"high", parameter.high},
                          {"distribution", parameter.log_uniform ? "log-uniform" : "uniform"},
                          {"why", parameter.reason}});
    }
    return listed;
}

std::string JsonReport(const CampaignSetup& setup, const Tally& tally,
                       const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches)
{
    const auto& parameters = setup.parameters;
    Json out = {{"command_line", setup.command_line},
                {"base_bench", setup.base_bench},
                {"distributions", setup.distributions},
                {"seed", setup.seed},
                {"benches", setup.benches},
                {"start_angles", setup.start_angles},
                {"follow_p_below", FollowBar(parameters.size())}};
    out["parameters"] = ParametersJson(parameters);
    Json& commands = out["commands"] = Json::array();
    for (std::size_t c = 0; c < tally.commands.size(); ++c) {
        const CommandTally& command = tally.commands[c];
        Json item = {{"command", command.command},
                     {"runs", command.runs},
                     {"passed", command.passes},
                     {"failed", command.runs - command.passes},
                     {"pass_rate", Rate(command.passes, command.runs)},
                     {"pass_rate_interval_95", IntervalJson(command.passes, command.runs)},
                     {"benches", command.benches},
                     {"failing_benches", command.failing_benches},
                     {"endings", Json(command.endings)}};
        Json figures = Json::object();
        for (unsigned f = 0; f < kFigureCount; ++f) {
            const Percentiles& p = command.figures[f];
            if (p.count > 0U) {
                figures[kFigures[f].name] = {{"count", p.count}, {"min", p.min}, {"p5", p.p5},
                                             {"p50", p.p50},     {"p95", p.p95}, {"max", p.max}};
            }
        }
        item["passed_run_figures"] = figures;
        Json& clusters = item["clusters"] = Json::array();
        for (const Cluster& cluster : tally.command_clusters[c]) {
            clusters.push_back(ClusterJson(cluster, parameters));
        }
        commands.push_back(item);
    }
    Json& clusters = out["clusters"] = Json::array();
    for (const Cluster& cluster : tally.clusters) {
        clusters.push_back(ClusterJson(cluster, parameters));
    }
    // Every run on a line of its own, so the file reads and compares a run at a time.
    std::string text = out.dump(2, ' ', false, Json::error_handler_t::replace);
    text.resize(text.size() - 2U);  // the closing "\n}"
    text += ",\n  \"runs\": [";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RunRecord& run = runs[r];
        const DrawnBench& bench = benches[run.bench];
        Json figures = Json::object();
        for (unsigned f = 0; f < kFigureCount; ++f) {
            if (run.figures[f]) {
                figures[kFigures[f].name] = *run.figures[f];
            }
        }
        Json values = Json::array();
        for (const double value : bench.values) {
            values.push_back(Significant(value));
        }
        const Json item = {
            {"run", r},
            {"bench", run.bench},
            {"start_angle_index", run.angle_index},
            {"start_angle_deg", Significant(bench.start_angles_deg[run.angle_index])},
            {"sim_seed", run.sim_seed},
            {"command", run.command},
            {"ending", run.ending},
            {"passed", run.passed},
            {"figures", figures},
            {"values", values}};
        text += (r == 0U ? "\n    " : ",\n    ") +
                item.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return text + (runs.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace campaign
