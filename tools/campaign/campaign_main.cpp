// oryx-campaign: draws benches from the documented parameter distributions, runs the
// given commands on each from several start angles in parallel, and writes the table of
// pass rates with their intervals, endings, quality figures and what the failures follow
// (Markdown, JSON); or, with --replay, the bench file and script of one run. The same
// options give the same table, whatever the number of jobs.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "bench_draw.h"
#include "bench_toml.h"
#include "campaign_report.h"
#include "campaign_run.h"
#include "distributions.h"
#include "escapes.h"
#include "output_file.h"
#include "tally.h"

namespace {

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

// The most runs a campaign holds: each keeps its record until the table is written, and
// the JSON lists every one (about 450 bytes a run with 24 parameters, under 1 kB with
// the most a distributions file holds: 200 MB at the most).
constexpr uint64_t kMostRuns = 200000;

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

// The simulator's noise seed of a bench's start angle: the same for each command.
uint64_t SimSeed(uint64_t seed, unsigned bench, unsigned angle)
{
    return campaign::Mix(seed ^ campaign::Mix(bench * 1000ULL + angle)) >> 16U;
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
    const uint64_t sim_seed = SimSeed(seed, bench_index, angle_index);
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

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"oryx-campaign: pass rates of the control laws over many plausible benches"};
    unsigned benches = 200;
    unsigned angles = 3;
    std::string seed_text = "1";
    std::string command_list = "A1,A30,A90,B90,A180,A360,F1,F20,R50,F75";
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    std::string base_path = std::string(ORYX_SOURCE_DIR) + "/bench/profiles/realistic.toml";
    std::string sim_path = ORYX_SIM_PATH;
    std::string distributions_path =
        std::string(ORYX_SOURCE_DIR) + "/tools/campaign/distributions.toml";
    std::string markdown_path;
    std::string json_path;
    Replay replay;
    std::string replay_text;
    app.add_option("--benches", benches, "benches to draw")->check(CLI::Range(1U, 100000U));
    app.add_option("--angles", angles, "start angles per bench")->check(CLI::Range(1U, 100U));
    app.add_option("--seed", seed_text,
                   "campaign seed: the benches, start angles and noise seeds (0..2^64-1)");
    app.add_option("--commands", command_list, "commands, comma-separated (A/B 1..360, F/R 1..75)");
    app.add_option("--jobs", jobs, "runs at once (default: every core)")
        ->check(CLI::Range(1U, 1024U));
    app.add_option("--base", base_path, "bench file the drawn values go over")
        ->check(CLI::ExistingFile);
    app.add_option("--sim", sim_path, "the oryx-sim program")->check(CLI::ExistingFile);
    app.add_option("--distributions", distributions_path,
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help is an answer; any other mistake on the command line is exit code 2.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        std::cerr << "oryx-campaign: " << error.what() << "\n";
        return 2;
    }
    const std::optional<uint64_t> seed_value = SeedOf(seed_text);
    if (!seed_value) {
        std::cerr << "oryx-campaign: --seed " << script::Quoted(seed_text)
                  << ": not a whole number 0.." << UINT64_MAX << "\n";
        return 2;
    }
    const uint64_t seed = *seed_value;
    if (replay_option->count() > 0U) {
        const std::optional<uint64_t> run = SeedOf(replay_text);
        if (!run) {
            std::cerr << "oryx-campaign: --replay " << script::Quoted(replay_text)
                      << ": not a run number\n";
            return 2;
        }
        replay.run = *run;
        if (replay.dir.empty()) {
            std::cerr << "oryx-campaign: --replay-dir needs a value\n";
            return 2;
        }
    }

    const std::vector<std::string> commands = SplitCommands(command_list);
    if (commands.empty()) {
        std::cerr << "oryx-campaign: no command given\n";
        return 2;
    }
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (!campaign::ValidCommand(commands[k])) {
            std::cerr << "oryx-campaign: " << script::Quoted(commands[k])
                      << " is not a command (A/B 1..360 or F/R 1..75)\n";
            return 2;
        }
        if (std::find(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(k),
                      commands[k]) != commands.begin() + static_cast<std::ptrdiff_t>(k)) {
            std::cerr << "oryx-campaign: " << script::Quoted(commands[k]) << " is given twice\n";
            return 2;
        }
    }
    const uint64_t run_count = uint64_t{benches} * angles * commands.size();
    if (run_count > kMostRuns) {
        std::cerr << "oryx-campaign: " << run_count << " runs (benches x angles x commands) is "
                  << "more than a campaign holds, " << kMostRuns << "\n";
        return 2;
    }
    if (replay_option->count() > 0U && replay.run >= run_count) {
        std::cerr << "oryx-campaign: --replay " << replay.run << ": the campaign has runs 0.."
                  << run_count - 1U << "\n";
        return 2;
    }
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
        std::cerr << "oryx-campaign: " << error.what() << "\n";
        return 2;
    }

    std::string work_dir =
        (std::filesystem::temp_directory_path() / "oryx-campaign.XXXXXX").string();
    if (mkdtemp(work_dir.data()) == nullptr) {
        std::cerr << "oryx-campaign: cannot make a working directory\n";
        return 2;
    }
    const campaign::RunMaker maker(sim_path, base, parameters, work_dir);
    // The base bench and the program, tried once, and the ranges' ends: a refusal is the
    // campaign's, not a run's.
    try {
        maker.CheckBase(base_path);
        maker.CheckRanges(distributions_path);
        if (replay_option->count() > 0U) {
            const int code =
                ReplayRun(replay, maker, parameters, seed, angles, commands, inputs, sim_path);
            std::filesystem::remove_all(work_dir);
            return code;
        }
    } catch (const std::exception& error) {
        std::filesystem::remove_all(work_dir);
        std::cerr << "oryx-campaign: " << error.what() << "\n";
        return 2;
    }

    std::vector<campaign::DrawnBench> drawn;
    std::vector<campaign::RunRecord> runs;
    drawn.reserve(benches);
    runs.reserve(run_count);
    for (unsigned b = 0; b < benches; ++b) {
        drawn.push_back(campaign::DrawBench(parameters, seed, b, angles));
        for (unsigned a = 0; a < angles; ++a) {
            const uint64_t sim_seed = SimSeed(seed, b, a);
            for (const std::string& command : commands) {
                campaign::RunRecord run;
                run.bench = b;
                run.angle_index = a;
                run.command = command;
                run.sim_seed = sim_seed;
                runs.push_back(run);
            }
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex failure_mutex;
    std::string failure;
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            for (std::size_t r = next++; r < runs.size(); r = next++) {
                campaign::RunRecord& run = runs[r];
                try {
                    const campaign::RunEnding ending =
                        maker.Run(drawn[run.bench], run.angle_index, run.command, run.sim_seed,
                                  "run" + std::to_string(r));
                    run.ending = ending.ending;
                    run.passed = ending.passed;
                    run.figures = ending.figures;
                } catch (const std::exception& error) {
                    const std::lock_guard<std::mutex> lock(failure_mutex);
                    failure = error.what();
                    next = runs.size();
                }
                const std::size_t finished = ++done;
                if (finished % 500U == 0U) {
                    std::cerr << "oryx-campaign: " << finished << "/" << runs.size() << " runs\n";
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::filesystem::remove_all(work_dir);
    if (!failure.empty()) {
        std::cerr << "oryx-campaign: " << failure << "\n";
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    campaign::CampaignSetup setup;
    for (int k = 0; k < argc; ++k) {
        setup.command_line += (k == 0 ? "" : " ") + std::string(argv[k]);
    }
    setup.base_bench = base_path;
    setup.distributions = distributions_path;
    setup.parameters = parameters;
    setup.seed = seed;
    setup.benches = benches;
    setup.start_angles = angles;
    setup.commands = commands;
    const campaign::Tally tally = campaign::TallyRuns(runs, drawn, parameters, commands, seed);
    const std::string markdown = campaign::MarkdownReport(setup, tally, runs);
    try {
        files::WriteOutput(markdown_path, inputs, markdown);
        if (!json_path.empty()) {
            files::WriteOutput(json_path, {base_path, sim_path, distributions_path, markdown_path},
                               campaign::JsonReport(setup, tally, runs, drawn));
        }
    } catch (const std::exception& error) {
        std::cerr << "oryx-campaign: " << error.what() << "\n";
        return 2;
    }
    std::cerr << "oryx-campaign: " << runs.size() << " runs on " << jobs << " jobs in " << seconds
              << " s\n";
    return 0;
}
