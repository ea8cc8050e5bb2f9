// oryx-campaign: draws benches from the documented parameter distributions, runs the
// given commands on each from several start angles in parallel, and writes the table of
// pass rates with their intervals, endings, quality figures and what the failures follow
// (Markdown, JSON); or, with --replay, the bench file and script of one run. The same
// options give the same table, whatever the number of jobs. The same in three steps, for
// campaigns spread over machines: `plan` writes the runs as JSON lines, `run` does any
// of them and writes their results, `table` makes the table of the results.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "bench_draw.h"
#include "bench_toml.h"
#include "campaign_lines.h"
#include "campaign_report.h"
#include "campaign_run.h"
#include "campaign_steps.h"
#include "distributions.h"
#include "escapes.h"
#include "input_file.h"
#include "output_file.h"
#include "progress.h"

namespace {

// Empty pieces are dropped, so "A1,,A30," gives two commands. Spaces are kept as part of a
// command, and repeated commands stay repeated.
std::vector<std::string> SplitCommands(const std::string& list)
{
    std::vector<std::string> commands;
    std::stringstream stream(list);
    std::string command;
    while (std::getline(stream, command, ',')) {
        if (!command.empty()) {
            commands.push_back(command);
        }
    }
    return commands;
}

// --seed: decimal digits only, 0..2^64-1 (the library would wrap a sign or an overflow).
std::optional<uint64_t> SeedOf(const std::string& text)
{
    uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The outputs, checked before the first run: none is an input or the other.
void CheckOutputs(const std::string& markdown_path, const std::string& json_path,
                  const std::vector<std::string>& inputs)
{
    if (!markdown_path.empty()) {
        files::CheckOutput(markdown_path, inputs);
    }
    if (!json_path.empty()) {
        files::CheckOutput(json_path, inputs);
    }
    if (!markdown_path.empty() && !json_path.empty() &&
        std::filesystem::weakly_canonical(markdown_path) ==
            std::filesystem::weakly_canonical(json_path)) {
        throw std::runtime_error(json_path + ": --markdown and --json name the same file");
    }
    if (markdown_path.empty()) {
        files::CheckStdout(inputs);
    }
}

struct Replay {
    uint64_t run = 0;
    std::string dir;
};

// --replay: the bench file and script of one run into `replay.dir`, the run itself once
// more, and on standard output the command line that reruns it and the ending.
int ReplayRun(const Replay& replay, const campaign::RunMaker& maker,
              const std::vector<campaign::Parameter>& parameters, uint64_t seed, unsigned angles,
              const std::vector<std::string>& commands, const std::vector<std::string>& inputs,
              const std::string& sim_path)
{
    const auto per_bench = uint64_t{angles} * commands.size();
    const auto bench_index = static_cast<unsigned>(replay.run / per_bench);
    const auto angle_index = static_cast<unsigned>(replay.run / commands.size() % angles);
    const std::string& command = commands[replay.run % commands.size()];
    const uint64_t sim_seed = campaign::SimSeed(seed, bench_index, angle_index);
    const campaign::DrawnBench bench = campaign::DrawBench(parameters, seed, bench_index, angles);
    const std::string stem = replay.dir + "/run-" + std::to_string(replay.run);
    // Both checked before either is written.
    files::CheckOutput(stem + ".toml", inputs);
    files::CheckOutput(stem + ".script", inputs);
    files::WriteOutput(stem + ".toml", inputs, maker.BenchFile(bench, angle_index));
    files::WriteOutput(stem + ".script", inputs, campaign::ScriptFor(command));
    const campaign::RunEnding ending = maker.Run(bench, angle_index, command, sim_seed, "replay");
    std::ostringstream out;
    out << "run " << replay.run << ": bench " << bench_index << ", start angle " << angle_index
        << " (" << bench.start_angles_deg[angle_index] << " deg), " << command << ", seed "
        << sim_seed << ": " << ending.ending << (ending.passed ? " (PASS)" : " (FAIL)") << "\n"
        << sim_path << " --script " << stem << ".script --bench " << stem << ".toml --seed "
        << sim_seed << "\n";
    files::WriteStdout(out.str());
    return 0;
}

// The options that make a campaign, shared by the one command and `plan`.
struct CampaignOptions {
    unsigned benches = 200;
    unsigned angles = 3;
    std::string seed_text = "1";
    std::string command_list = "A1,A30,A90,B90,A180,A360,F1,F20,R50,F75";
    std::string base_path = std::string(ORYX_SOURCE_DIR) + "/bench/profiles/realistic.toml";
    std::string distributions_path =
        std::string(ORYX_SOURCE_DIR) + "/tools/campaign/distributions.toml";
};

void AddCampaignOptions(CLI::App& app, CampaignOptions& options)
{
    app.add_option("--benches", options.benches, "benches to draw")
        ->check(CLI::Range(1U, campaign::kMostBenches));
    app.add_option("--angles", options.angles, "start angles per bench")
        ->check(CLI::Range(1U, campaign::kMostAngles));
    app.add_option("--seed", options.seed_text,
                   "campaign seed: the benches, start angles and noise seeds (0..2^64-1)");
    app.add_option("--commands", options.command_list,
                   "commands, comma-separated (A/B 1..360, F/R 1..75)");
}

void AddBaseOption(CLI::App& app, std::string& base_path)
{
    app.add_option("--base", base_path, "bench file the drawn values go over")
        ->check(CLI::ExistingFile);
}

void AddJobsOption(CLI::App& app, unsigned& jobs)
{
    app.add_option("--jobs", jobs, "runs at once (default: every core)")
        ->check(CLI::Range(1U, 1024U));
}

int Failed(const std::string& message)
{
    std::cerr << "oryx-campaign: " << message << "\n";
    return 2;
}

// The parse; help is an answer, any other mistake on the command line exit code 2.
std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        return Failed(error.what());
    }
    return std::nullopt;
}

// The seed and the commands checked; a message for the first that is wrong.
std::optional<std::string> CheckCampaign(const CampaignOptions& options, uint64_t& seed,
                                         std::vector<std::string>& commands)
{
    const std::optional<uint64_t> seed_value = SeedOf(options.seed_text);
    if (!seed_value) {
        return "--seed " + script::Quoted(options.seed_text) + ": not a whole number 0.." +
               std::to_string(UINT64_MAX);
    }
    seed = *seed_value;
    commands = SplitCommands(options.command_list);
    if (commands.empty()) {
        return "no command given";
    }
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (!campaign::ValidCommand(commands[k])) {
            return script::Quoted(commands[k]) + " is not a command (A/B 1..360 or F/R 1..75)";
        }
        if (std::find(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(k),
                      commands[k]) != commands.begin() + static_cast<std::ptrdiff_t>(k)) {
            return script::Quoted(commands[k]) + " is given twice";
        }
    }
    const uint64_t run_count = uint64_t{options.benches} * options.angles * commands.size();
    if (run_count > campaign::kMostRuns) {
        return std::to_string(run_count) + " runs (benches x angles x commands) is more than " +
               "a campaign holds, " + std::to_string(campaign::kMostRuns);
    }
    return std::nullopt;
}

campaign::CampaignSetup SetupOf(const CampaignOptions& options, uint64_t seed,
                                const std::vector<std::string>& commands,
                                const std::vector<campaign::Parameter>& parameters,
                                std::string command_line)
{
    campaign::CampaignSetup setup;
    setup.command_line = std::move(command_line);
    setup.base_bench = options.base_path;
    setup.distributions = options.distributions_path;
    setup.parameters = parameters;
    setup.seed = seed;
    setup.benches = options.benches;
    setup.start_angles = options.angles;
    setup.commands = commands;
    return setup;
}

// The command that makes this campaign, from the options that define it, in one order:
// how it was run (its jobs, its oryx-sim, where its tables went, shards) is not part of
// it, so the one command and a table merged from shards name the same campaign.
std::string CampaignCommand(const CLI::App& app, const CampaignOptions& options)
{
    std::string text = "oryx-campaign";
    const auto add = [&](const char* option, const std::string& value) {
        if (app.count(option) > 0U) {
            text += std::string(" ") + option + " " + value;
        }
    };
    add("--benches", std::to_string(options.benches));
    add("--angles", std::to_string(options.angles));
    add("--seed", options.seed_text);
    add("--commands", options.command_list);
    add("--base", options.base_path);
    add("--distributions", options.distributions_path);
    return text;
}

// A working folder for the runs' files, removed with this.
class WorkDir {
public:
    WorkDir() : path_((std::filesystem::temp_directory_path() / "oryx-campaign.XXXXXX").string())
    {
        if (mkdtemp(path_.data()) == nullptr) {
            throw std::runtime_error("cannot make a working directory");
        }
    }
    ~WorkDir() { std::filesystem::remove_all(path_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The table's Markdown and JSON to their files (or the Markdown to standard output).
void WriteTable(const campaign::Table& table, const std::string& markdown_path,
                const std::string& json_path, std::vector<std::string> inputs)
{
    files::WriteOutput(markdown_path, inputs, table.markdown);
    if (!json_path.empty()) {
        inputs.push_back(markdown_path);
        files::WriteOutput(json_path, inputs, table.json);
    }
}

// `plan`: the header and every run line on standard output.
int PlanMain(int argc, const char* const* argv)
{
    CLI::App app{
        "oryx-campaign plan: the campaign's runs as JSON lines on standard output (a "
        "header with the setup, then a line per run); the options are the campaign's",
        "oryx-campaign plan"};
    CampaignOptions options;
    AddCampaignOptions(app, options);
    AddBaseOption(app, options.base_path);
    app.add_option("--distributions", options.distributions_path,
                   "the parameters to draw and their ranges (TOML)");
    if (const std::optional<int> code = Parse(app, argc - 1, argv + 1)) {
        return *code;
    }
    uint64_t seed = 0;
    std::vector<std::string> commands;
    if (const std::optional<std::string> wrong = CheckCampaign(options, seed, commands)) {
        return Failed(*wrong);
    }
    try {
        const std::vector<std::string> inputs{options.base_path, options.distributions_path};
        files::CheckStdout(inputs);
        const toml::value base = files::ReadBenchToml(options.base_path);
        const std::vector<campaign::Parameter> parameters =
            campaign::ReadDistributions(options.distributions_path);
        // The table names the one command that makes the same campaign.
        const campaign::Plan plan = campaign::MakePlan(
            SetupOf(options, seed, commands, parameters, CampaignCommand(app, options)),
            campaign::BaseText(base));
        std::string text = campaign::HeaderLine(plan);
        for (const campaign::PlannedRun& run : campaign::PlannedRuns(plan)) {
            text += campaign::RunLine(run);
            if (text.size() > 1000000U) {
                files::WriteStdout(text);
                text.clear();
            }
        }
        files::WriteStdout(text);
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
    return 0;
}

// --shard K/N: 1 <= K <= N <= the most runs.
std::optional<std::pair<uint64_t, uint64_t>> ShardOf(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<uint64_t> k = SeedOf(text.substr(0, slash));
    const std::optional<uint64_t> n = SeedOf(text.substr(slash + 1U));
    if (!k || !n || *k < 1U || *k > *n || *n > campaign::kMostRuns) {
        return std::nullopt;
    }
    return std::make_pair(*k, *n);
}

// The run lines of `path` (a plan, or any of its lines), each run once; its header when
// it has one.
std::vector<campaign::PlannedRun> ReadRuns(const std::string& path,
                                           std::optional<campaign::Plan>& header)
{
    std::vector<campaign::PlannedRun> runs;
    std::map<uint64_t, std::string> seen;  // run -> its line's digest
    files::LineReader reader(path, campaign::kLongestLine, campaign::kLongestLine);
    std::string line;
    for (uint64_t number = 1; reader.Next(line); ++number) {
        try {
            if (line.empty()) {
                continue;
            }
            if (campaign::IsHeaderLine(line)) {
                const campaign::Plan plan = campaign::ReadHeaderLine(line);
                if (header && header->id != plan.id) {
                    throw std::runtime_error("the header of another plan");
                }
                header = plan;
                continue;
            }
            campaign::PlannedRun run = campaign::ReadRunLine(line);
            const std::string digest = campaign::Digest(campaign::RunLine(run));
            if (!runs.empty() &&
                (run.plan != runs.front().plan || run.base_digest != runs.front().base_digest ||
                 run.names != runs.front().names)) {
                throw std::runtime_error("a run of another plan than the lines before");
            }
            const auto [at, fresh] = seen.emplace(run.run, digest);
            if (!fresh && at->second != digest) {
                throw std::runtime_error("run " + std::to_string(run.run) +
                                         " again, with other values");
            }
            if (fresh) {
                runs.push_back(std::move(run));
            }
        } catch (const std::exception& error) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    if (header && !runs.empty() &&
        (runs.front().plan != header->id || runs.front().base_digest != header->base_digest)) {
        throw std::runtime_error(path + ": runs of another plan than its header");
    }
    return runs;
}

// `run`: the runs of a plan file or standard input (all, or a shard of a whole plan), a
// result line each on standard output as it ends.
int RunMain(int argc, const char* const* argv)
{
    CLI::App app{
        "oryx-campaign run: runs a campaign plan's run lines (from PLAN, or standard "
        "input) and writes a result line per run on standard output",
        "oryx-campaign run"};
    std::string plan_path = "-";
    std::string shard_text;
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    std::string base_path = std::string(ORYX_SOURCE_DIR) + "/bench/profiles/realistic.toml";
    std::string sim_path = ORYX_SIM_PATH;
    app.add_option("plan", plan_path, "the plan's lines (default -: standard input)")
        ->option_text("PLAN");
    app.add_option("--shard", shard_text,
                   "of a whole plan, the K-th of N equal parts of its runs (1 <= K <= N)")
        ->option_text("K/N");
    AddJobsOption(app, jobs);
    AddBaseOption(app, base_path);
    app.add_option("--sim", sim_path, "the oryx-sim program")->check(CLI::ExistingFile);
    if (const std::optional<int> code = Parse(app, argc - 1, argv + 1)) {
        return *code;
    }
    std::optional<std::pair<uint64_t, uint64_t>> shard;
    if (!shard_text.empty() && !(shard = ShardOf(shard_text))) {
        return Failed("--shard " + script::Quoted(shard_text) +
                      ": not K/N with 1 <= K <= N <= " + std::to_string(campaign::kMostRuns));
    }
    const std::string input = plan_path == "-" ? "/dev/stdin" : plan_path;
    std::string label = "oryx-campaign: ";
    try {
        files::CheckStdout({base_path, sim_path, input});
        std::optional<campaign::Plan> header;
        std::vector<campaign::PlannedRun> runs = ReadRuns(input, header);
        if (shard) {
            if (!header) {
                throw std::runtime_error(plan_path +
                                         ": --shard takes a whole plan, and this "
                                         "has no header line");
            }
            const std::vector<campaign::PlannedRun> planned = campaign::PlannedRuns(*header);
            if (runs.size() != planned.size()) {
                throw std::runtime_error(plan_path + ": --shard takes a whole plan, and this has " +
                                         std::to_string(runs.size()) + " of its " +
                                         std::to_string(planned.size()) + " runs");
            }
            const uint64_t total = planned.size();
            const uint64_t low = (shard->first - 1U) * total / shard->second;
            const uint64_t high = shard->first * total / shard->second;
            std::sort(runs.begin(), runs.end(),
                      [](const auto& a, const auto& b) { return a.run < b.run; });
            runs =
                std::vector<campaign::PlannedRun>(runs.begin() + static_cast<std::ptrdiff_t>(low),
                                                  runs.begin() + static_cast<std::ptrdiff_t>(high));
            label += "shard " + shard_text + ": ";
        }
        if (runs.empty()) {
            std::cerr << label << "no runs to do\n";
            return 0;
        }
        const toml::value base = files::ReadBenchToml(base_path);
        if (campaign::Digest(campaign::BaseText(base)) != runs.front().base_digest) {
            throw std::runtime_error(base_path +
                                     " is not the plan's base bench (give it by --base)");
        }
        const WorkDir work_dir;
        const campaign::RunMaker maker(
            sim_path, base, campaign::ParametersNamed(runs.front().names), work_dir.Path());
        maker.CheckBase(base_path);
        const auto started = std::chrono::steady_clock::now();
        campaign::Progress progress(label, runs.size());
        campaign::RunPlanned(runs, maker, jobs, progress, [](const campaign::RunResult& result) {
            files::WriteStdout(campaign::ResultLine(result));
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cerr << label << runs.size() << " runs on " << jobs << " jobs in " << seconds
                  << " s\n";
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
    return 0;
}

// `table`: the table of a plan from result files in any order; exit code 1 naming the
// runs without a result.
int TableMain(int argc, const char* const* argv)
{
    CLI::App app{
        "oryx-campaign table: the table of a campaign plan from its runs' result "
        "lines, in any order and split in any way (a run given twice counts once)",
        "oryx-campaign table"};
    std::string plan_path;
    std::vector<std::string> result_paths;
    std::string markdown_path;
    std::string json_path;
    app.add_option("--plan", plan_path, "the plan (its first line is read)")
        ->required()
        ->option_text("PLAN");
    app.add_option("results", result_paths, "result files (- for standard input)")
        ->required()
        ->option_text("RESULTS...");
    app.add_option("--markdown", markdown_path, "write the table as Markdown here");
    app.add_option("--json", json_path, "write the table and every run as JSON here");
    if (const std::optional<int> code = Parse(app, argc - 1, argv + 1)) {
        return *code;
    }
    std::vector<std::string> inputs{plan_path};
    for (std::string& path : result_paths) {
        path = path == "-" ? "/dev/stdin" : path;
        inputs.push_back(path);
    }
    try {
        CheckOutputs(markdown_path, json_path, inputs);
        std::string first;
        {
            files::LineReader reader(plan_path, campaign::kLongestLine, campaign::kLongestLine);
            if (!reader.Next(first)) {
                throw std::runtime_error(plan_path + ": empty, not a plan");
            }
        }
        campaign::Plan plan;
        try {
            plan = campaign::ReadHeaderLine(first);
        } catch (const std::exception& error) {
            throw std::runtime_error(plan_path + ":1: " + error.what());
        }
        std::vector<campaign::RunResult> results;
        for (const std::string& path : result_paths) {
            files::LineReader reader(path, campaign::kLongestLine, campaign::kLongestLine);
            std::string line;
            for (uint64_t number = 1; reader.Next(line); ++number) {
                if (line.empty()) {
                    continue;
                }
                try {
                    results.push_back(campaign::ReadResultLine(line));
                    if (results.size() > 16U * campaign::kMostRuns) {
                        throw std::runtime_error("more results than 16 of each run");
                    }
                } catch (const std::exception& error) {
                    throw std::runtime_error(path + ":" + std::to_string(number) + ": " +
                                             error.what());
                }
            }
        }
        const campaign::Table table = campaign::MakeTable(plan, results);
        if (!table.missing.empty()) {
            const uint64_t total =
                uint64_t{plan.setup.benches} * plan.setup.start_angles * plan.setup.commands.size();
            std::cerr << "oryx-campaign: no table: runs without a result: "
                      << campaign::MissingText(table.missing, total, 20) << "\n";
            return 1;
        }
        WriteTable(table, markdown_path, json_path, inputs);
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
    return 0;
}

// The one command: the three steps on the local cores, the plan's and the results' lines
// read back as the steps' own would be.
int CampaignMain(int argc, const char* const* argv)
{
    CLI::App app{"oryx-campaign: pass rates of the control laws over many plausible benches"};
    app.footer(
        "The same in three steps, for a campaign spread over machines:\n"
        "  oryx-campaign plan [campaign options] > plan.jsonl\n"
        "  oryx-campaign run [--shard K/N] [--jobs J] [PLAN] > results-K.jsonl\n"
        "  oryx-campaign table --plan plan.jsonl [--markdown F] [--json F] results-*.jsonl\n"
        "(each with --help).");
    CampaignOptions options;
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    std::string sim_path = ORYX_SIM_PATH;
    std::string markdown_path;
    std::string json_path;
    Replay replay;
    std::string replay_text;
    AddCampaignOptions(app, options);
    AddJobsOption(app, jobs);
    AddBaseOption(app, options.base_path);
    app.add_option("--sim", sim_path, "the oryx-sim program")->check(CLI::ExistingFile);
    app.add_option("--distributions", options.distributions_path,
                   "the parameters to draw and their ranges (TOML; see the default's comments)");
    auto* markdown_option =
        app.add_option("--markdown", markdown_path, "write the table as Markdown here");
    auto* json_option =
        app.add_option("--json", json_path, "write the table and every run as JSON here");
    auto* replay_option =
        app.add_option("--replay", replay_text,
                       "run N alone (as the JSON numbers it, same options): write its bench "
                       "file and script as run-N.toml and run-N.script, run it, print how to "
                       "rerun it")
            ->option_text("N")
            ->excludes(markdown_option, json_option);
    app.add_option("--replay-dir", replay.dir, "where --replay writes (default: .)")
        ->needs(replay_option)
        ->option_text("DIR");
    replay.dir = ".";
    if (const std::optional<int> code = Parse(app, argc, argv)) {
        return *code;
    }
    const std::optional<uint64_t> seed_value = SeedOf(options.seed_text);
    if (!seed_value) {
        return Failed("--seed " + script::Quoted(options.seed_text) + ": not a whole number 0.." +
                      std::to_string(UINT64_MAX));
    }
    if (replay_option->count() > 0U) {
        const std::optional<uint64_t> run = SeedOf(replay_text);
        if (!run) {
            return Failed("--replay " + script::Quoted(replay_text) + ": not a run number");
        }
        replay.run = *run;
        if (replay.dir.empty()) {
            return Failed("--replay-dir needs a value");
        }
    }
    uint64_t seed = 0;
    std::vector<std::string> commands;
    if (const std::optional<std::string> wrong = CheckCampaign(options, seed, commands)) {
        return Failed(*wrong);
    }
    const uint64_t run_count = uint64_t{options.benches} * options.angles * commands.size();
    if (replay_option->count() > 0U && replay.run >= run_count) {
        return Failed("--replay " + std::to_string(replay.run) + ": the campaign has runs 0.." +
                      std::to_string(run_count - 1U));
    }
    const std::string& base_path = options.base_path;
    const std::string& distributions_path = options.distributions_path;
    const std::vector<std::string> inputs{base_path, sim_path, distributions_path};
    toml::value base;
    std::vector<campaign::Parameter> parameters;
    try {
        if (replay_option->count() > 0U) {
            files::CheckStdout(inputs);
        } else {
            CheckOutputs(markdown_path, json_path, inputs);
        }
        base = files::ReadBenchToml(base_path);
        parameters = campaign::ReadDistributions(distributions_path);
    } catch (const std::exception& error) {
        return Failed(error.what());
    }

    try {
        const WorkDir work_dir;
        const campaign::RunMaker maker(sim_path, base, parameters, work_dir.Path());
        // The base bench and the program, tried once, and the ranges' ends: a refusal is
        // the campaign's, not a run's.
        maker.CheckBase(base_path);
        maker.CheckRanges(distributions_path);
        if (replay_option->count() > 0U) {
            return ReplayRun(replay, maker, parameters, seed, options.angles, commands, inputs,
                             sim_path);
        }
        const campaign::Plan plan = campaign::MakePlan(
            SetupOf(options, seed, commands, parameters, CampaignCommand(app, options)),
            campaign::BaseText(base));
        std::vector<campaign::PlannedRun> runs;
        for (const campaign::PlannedRun& run : campaign::PlannedRuns(plan)) {
            runs.push_back(campaign::ReadRunLine(campaign::RunLine(run)));
        }
        const auto started = std::chrono::steady_clock::now();
        campaign::Progress progress("oryx-campaign: ", runs.size());
        std::vector<campaign::RunResult> results;
        campaign::RunPlanned(
            runs, maker, jobs, progress, [&results](const campaign::RunResult& result) {
                results.push_back(campaign::ReadResultLine(campaign::ResultLine(result)));
            });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        WriteTable(
            campaign::MakeTable(campaign::ReadHeaderLine(campaign::HeaderLine(plan)), results),
            markdown_path, json_path, inputs);
        std::cerr << "oryx-campaign: " << runs.size() << " runs on " << jobs << " jobs in "
                  << seconds << " s\n";
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "plan") {
        return PlanMain(argc, argv);
    }
    if (step == "run") {
        return RunMain(argc, argv);
    }
    if (step == "table") {
        return TableMain(argc, argv);
    }
    return CampaignMain(argc, argv);
}
