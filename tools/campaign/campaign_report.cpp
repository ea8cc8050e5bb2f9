/*
 * Turns a finished tally into two texts, a Markdown page and a JSON document, each built in a
 * string stream and returned to the caller, with no file written here. The tally holds only
 * parameter indexes, so names, units and ranges are looked up in CampaignParameters(), which must
 * be the same list in the same order as when the runs were tallied. The cluster lists are taken as
 * already sorted, and their front element is reported as the most telling parameter. Both texts
 * use the same name and rate helpers but format numbers differently, with fewer digits on the
 * page.
 */
#include "campaign_report.h"

#include <cstdio>
#include <sstream>

namespace campaign {

namespace {

// Keeps four significant digits and drops trailing zeros, so 0.000123456 gives 0.0001235 and
// 12345.6 gives 1.235e+04.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

// Takes a fraction, not a percentage: 0.125 gives "12.5 %".
std::string Percent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %%", 100.0 * fraction);
    return text;
}

std::string Range(const Slice& slice)
{
    return Number(slice.low) + ".." + Number(slice.high);
}

std::string Name(const Parameter& parameter)
{
    return parameter.section + "." + parameter.key;
}

// An empty group gives 0 instead of dividing by zero. The cast comes before the division, so 3 of
// 4 gives 0.75 and not the integer 0.
double Rate(unsigned part, unsigned whole)
{
    return whole == 0U ? 0.0 : static_cast<double>(part) / whole;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20U) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Nine significant digits against the four of Number, so a program reading the JSON gets closer
// values: a third is 0.333333333 here and 0.3333 on the page.
std::string JsonNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

// Writes the sections in a fixed order: totals, pass rates, overall clusters, clusters per
// command, distributions. Each table row must have as many cells as its header, so a new column
// needs a change in the header, the alignment row and the row loop.
std::string MarkdownReport(const CampaignSetup& setup, const Tally& tally)
{
    const auto& parameters = CampaignParameters();
    std::ostringstream md;
    unsigned runs = 0;
    unsigned passes = 0;
    // The totals are summed from the commands, so they cover just the runs that were tallied under
    // a listed command.
    for (const CommandTally& command : tally.commands) {
        runs += command.runs;
        passes += command.passes;
    }
    md << "# Robustness campaign\n\n"
       << "Made by `" << setup.command_line << "`: " << setup.benches << " benches drawn from the "
       << "distributions below over `" << setup.base_bench << "`, each from " << setup.start_angles
       << " start angles (uniform over the turn), every command in its own power-up (H, Z, the "
       << "command, Y); campaign seed " << setup.seed << ", " << runs << " runs, "
       << Percent(Rate(passes, runs)) << " passed.\n\n";

    md << "## Pass rate per command\n\n"
       << "| command | runs | passed | pass rate | endings |\n|---|---:|---:|---:|---|\n";
    for (const CommandTally& command : tally.commands) {
        std::string endings;
        // The map iterates in key order, so the endings come out alphabetically and not by count,
        // as in "DONE_SETTLED 9, NO_MOTION_1S 1".
        for (const auto& [ending, count] : command.endings) {
            endings += (endings.empty() ? "" : ", ") + ending + " " + std::to_string(count);
        }
        md << "| " << command.command << " | " << command.runs << " | " << command.passes << " | "
           << Percent(Rate(command.passes, command.runs)) << " | " << endings << " |\n";
    }

    // Without a failed run every spread is 0 and the front cluster would point at nothing, so the
    // sentence is left out. The test for an empty list also guards front().
    if (!tally.clusters.empty() && passes < runs) {
        const Cluster& top = tally.clusters.front();
        md << "\nThe parameter that fails runs most: **" << Name(parameters[top.parameter])
           << "**: " << Percent(top.Worst().FailureRate()) << " of the runs with it in "
           << Range(top.Worst()) << " " << parameters[top.parameter].unit << " fail, against "
           << Percent(Rate(runs - passes, runs)) << " of all runs.\n";
    }

    md << "\n## Where the failures cluster\n\n"
       << "The failure rate of all runs in five equal slices of each parameter's range (equal in "
       << "log for a log-uniform one), the most telling parameter first; spread = highest "
       << "slice rate less lowest.\n\n| parameter | unit |";
    // The header makes kSlices columns while the rows below walk cluster.slices; they line up
    // because TallyRuns gives each cluster exactly kSlices slices.
    for (unsigned s = 1; s <= kSlices; ++s) {
        md << " slice " << s << " |";
    }
    md << " spread |\n|---|---|";
    for (unsigned s = 0; s < kSlices; ++s) {
        md << "---:|";
    }
    md << "---:|\n";
    for (const Cluster& cluster : tally.clusters) {
        const Parameter& parameter = parameters[cluster.parameter];
        md << "| " << Name(parameter) << " | " << parameter.unit << " |";
        // A slice that no run fell into shows 0.0 % here, yet the spread in the last column leaves
        // it out.
        for (const Slice& slice : cluster.slices) {
            md << " " << Range(slice) << ": " << Percent(slice.FailureRate()) << " |";
        }
        md << " " << Percent(cluster.spread) << " |\n";
    }

    md << "\n## Per command: the parameter its failures follow most\n\n"
       << "| command | failures | parameter | its worst slice | failure rate there | spread |\n"
       << "|---|---:|---|---|---:|---:|\n";
    // Walked by index because command_clusters has no command names of its own: entry c belongs to
    // commands[c].
    for (std::size_t c = 0; c < tally.commands.size(); ++c) {
        const CommandTally& command = tally.commands[c];
        const unsigned failures = command.runs - command.passes;
        // A command that never failed has no parameter to name, so its row keeps the six columns
        // with the last four blank.
        if (failures == 0U || tally.command_clusters[c].empty()) {
            md << "| " << command.command << " | 0 | | | | |\n";
            continue;
        }
        const Cluster& top = tally.command_clusters[c].front();
        const Parameter& parameter = parameters[top.parameter];
        md << "| " << command.command << " | " << failures << " | " << Name(parameter) << " | "
           << Range(top.Worst()) << " " << parameter.unit << " | "
           << Percent(top.Worst().FailureRate()) << " | " << Percent(top.spread) << " |\n";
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

// Writes the JSON by hand in one pass, so each loop places its own commas: the first element is
// preceded by a newline alone and later ones by a comma too. An empty list therefore still gives a
// valid empty array. `benches` must be the list that the records' bench numbers index.
std::string JsonReport(const CampaignSetup& setup, const Tally& tally,
                       const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches)
{
    const auto& parameters = CampaignParameters();
    std::ostringstream js;
    js << "{\n  \"command_line\": " << Quoted(setup.command_line)
       << ",\n  \"base_bench\": " << Quoted(setup.base_bench) << ",\n  \"seed\": " << setup.seed
       << ",\n  \"benches\": " << setup.benches << ",\n  \"start_angles\": " << setup.start_angles
       << ",\n  \"parameters\": [";
    for (std::size_t p = 0; p < parameters.size(); ++p) {
        const Parameter& parameter = parameters[p];
        js << (p == 0 ? "\n" : ",\n") << "    {\"name\": " << Quoted(Name(parameter))
           << ", \"unit\": " << Quoted(parameter.unit) << ", \"low\": " << JsonNumber(parameter.low)
           << ", \"high\": " << JsonNumber(parameter.high)
           << ", \"distribution\": " << Quoted(parameter.log_uniform ? "log-uniform" : "uniform")
           << ", \"why\": " << Quoted(parameter.reason) << "}";
    }
    js << "\n  ],\n  \"commands\": [";
    for (std::size_t c = 0; c < tally.commands.size(); ++c) {
        const CommandTally& command = tally.commands[c];
        js << (c == 0 ? "\n" : ",\n") << "    {\"command\": " << Quoted(command.command)
           << ", \"runs\": " << command.runs << ", \"passed\": " << command.passes
           << ", \"pass_rate\": " << JsonNumber(Rate(command.passes, command.runs))
           << ", \"endings\": {";
        // A map loop has no index to test, so a flag marks the first ending, which takes no comma.
        bool first = true;
        for (const auto& [ending, count] : command.endings) {
            js << (first ? "" : ", ") << Quoted(ending) << ": " << count;
            first = false;
        }
        js << "}";
        // These two keys are optional: a reader must expect them to be absent when the command has
        // no clusters.
        if (!tally.command_clusters[c].empty()) {
            const Cluster& top = tally.command_clusters[c].front();
            js << ", \"most_telling_parameter\": " << Quoted(Name(parameters[top.parameter]))
               << ", \"its_worst_slice\": [" << JsonNumber(top.Worst().low) << ", "
               << JsonNumber(top.Worst().high) << "]";
        }
        js << "}";
    }
    js << "\n  ],\n  \"clusters\": [";
    for (std::size_t k = 0; k < tally.clusters.size(); ++k) {
        const Cluster& cluster = tally.clusters[k];
        js << (k == 0 ? "\n" : ",\n")
           << "    {\"parameter\": " << Quoted(Name(parameters[cluster.parameter]))
           << ", \"spread\": " << JsonNumber(cluster.spread) << ", \"slices\": [";
        for (std::size_t s = 0; s < cluster.slices.size(); ++s) {
            const Slice& slice = cluster.slices[s];
            // Unlike the page, this gives the raw counts, so a reader can tell an empty slice from
            // one without failures.
            js << (s == 0 ? "" : ", ") << "{\"low\": " << JsonNumber(slice.low)
               << ", \"high\": " << JsonNumber(slice.high) << ", \"runs\": " << slice.runs
               << ", \"failures\": " << slice.failures << "}";
        }
        js << "]}";
    }
    js << "\n  ],\n  \"runs\": [";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RunRecord& run = runs[r];
        // The record stores only indexes; the angle and the drawn values come from its bench.
        // Neither index is checked here, so both must be in range.
        const DrawnBench& bench = benches[run.bench];
        js << (r == 0 ? "\n" : ",\n") << "    {\"bench\": " << run.bench
           << ", \"start_angle_deg\": " << JsonNumber(bench.start_angles_deg[run.angle_index])
           << ", \"sim_seed\": " << run.sim_seed << ", \"command\": " << Quoted(run.command)
           << ", \"ending\": " << Quoted(run.ending)
           << ", \"passed\": " << (run.passed ? "true" : "false") << ", \"values\": [";
        // The values carry no names: value p belongs to entry p of the "parameters" array above,
        // so both must keep the order of CampaignParameters().
        for (std::size_t p = 0; p < bench.values.size(); ++p) {
            js << (p == 0 ? "" : ", ") << JsonNumber(bench.values[p]);
        }
        js << "]}";
    }
    js << "\n  ]\n}\n";
    return js.str();
}

}  // namespace campaign
