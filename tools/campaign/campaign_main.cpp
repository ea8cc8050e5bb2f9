// oryx-campaign: draws benches from the documented parameter distributions, runs the
// given commands on each from several start angles in parallel, and writes the table of
// pass rates, endings and where the failures cluster (Markdown, JSON). The same options
// give the same table, whatever the number of jobs.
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
// the JSON lists every one (about 350 bytes a run: 70 MB at the most).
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
    std::string markdown_path;
    std::string json_path;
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
    app.add_option("--markdown", markdown_path, "write the table as Markdown here");
    app.add_option("--json", json_path, "write the table and every run as JSON here");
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
        std::cerr << "oryx-campaign: --seed " << seed_text << ": not a whole number 0.."
                  << UINT64_MAX << "\n";
        return 2;
    }
    const uint64_t seed = *seed_value;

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
    toml::value base;
    try {
        CheckOutputs(markdown_path, json_path, {base_path, sim_path});
        base = files::ReadBenchToml(base_path);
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
    const campaign::RunMaker maker(sim_path, base, work_dir);
    // The base bench and the program, tried once: a refusal is the campaign's, not a run's.
    try {
        maker.CheckBase(base_path);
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
        drawn.push_back(campaign::DrawBench(seed, b, angles));
        for (unsigned a = 0; a < angles; ++a) {
            const uint64_t sim_seed = campaign::Mix(seed ^ campaign::Mix(b * 1000ULL + a)) >> 16U;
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
    setup.seed = seed;
    setup.benches = benches;
    setup.start_angles = angles;
    setup.commands = commands;
    const campaign::Tally tally = campaign::TallyRuns(runs, drawn, commands);
    const std::string markdown = campaign::MarkdownReport(setup, tally);
    try {
        const std::vector<std::string> inputs{base_path, sim_path};
        files::WriteOutput(markdown_path, inputs, markdown);
        if (!json_path.empty()) {
            files::WriteOutput(json_path, {base_path, sim_path, markdown_path},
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
