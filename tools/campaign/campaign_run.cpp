#include "campaign_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "console_log.h"
#include "metrics.h"
#include "report_parser.h"
#include "run_view.h"
#include "trace.h"

namespace campaign {

namespace {

// A run's console: a few kB; a simulator that writes more is none.
constexpr std::size_t kMostConsoleBytes = std::size_t{16} * 1024 * 1024;
constexpr std::size_t kMostDiagnosticBytes = 2000;

std::string ReadFile(const std::string& path, std::size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    std::string text(limit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

// The simulator's standard error for a message: its first lines, printable.
std::string Diagnostic(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out.push_back((c >= ' ' && c < 0x7F) || c == '\n' ? c : '?');
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out.empty() ? "(nothing on standard error)" : out;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write the run's file " + path);
    }
}

// Runs `argv` with standard output to `out_path`, standard error to `err_path` and no
// input; its exit code (128 + the signal that ended it).
int Spawn(const std::vector<std::string>& argv, const std::string& out_path,
          const std::string& err_path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    args.reserve(argv.size() + 1U);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + argv[0] + ": " + std::strerror(errno));
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The figures oryx metrics gives of the run's trace (its last run, paired with the
// console log's report); none when the gates never came on.
Figures MeasuredFigures(const std::string& trace_path, const std::string& log_path,
                        const std::string& command)
{
    const tool::Trace trace =
        tool::ReadTraceRun(trace_path, 0, 0.0, 0.0, [](const std::string& warning) {
            throw std::runtime_error("the run's trace: " + warning);
        });
    if (trace.runs == 0) {
        return {};
    }
    const tool::RunView view = tool::SelectRun(trace, 0, log_path, command);
    return FiguresOf(tool::RunMetrics(trace, view));
}

}  // namespace

// Power-up, preflight and zero, then the command; the longest move's time-out is 41 s.
std::string ScriptFor(const std::string& command)
{
    // The command line in the script ends in a backslash and the letter r, written out as two
    // characters, and then the line break.
    return "expect READY: BUS OFF\n"
           "send H\n"
           "expect PREFLIGHT PASS\n"
           "send Z\n"
           "expect ZERO PASS\n"
           "send " +
           command +
           "\\r\n"
           "expect ARMED 2000\n"
           "send Y\n"
           "expect LOOP ALL OFF 60000\n"
           "expect READY AGAIN\n";
}

bool ValidCommand(const std::string& command)
{
    return tool::ParseCommand(command).has_value();
}

RunEnding EndingOf(const std::string& log_path, int exit_code, const std::string& diagnostic)
{
    const std::string console = ReadFile(log_path, kMostConsoleBytes);
    // The simulator's exit codes: 0 done, 3 an expect timed out, 4 the safety monitor,
    // 5 a chip rule; anything else, or a script done without a report, is no run.
    const bool ran = exit_code == 4 || exit_code == 5 || (exit_code == 3 && !console.empty()) ||
                     (exit_code == 0 && console.find("LOOP ALL OFF") != std::string::npos);
    if (!ran) {
        throw std::runtime_error(
            "the simulator did not run the command (exit code " + std::to_string(exit_code) +
            (console.empty() ? ", no console" : "") + "): " + Diagnostic(diagnostic));
    }
    // The records as oryx report gives them: the last run report, and whether a
    // preflight and a zero calibration passed.
    nlohmann::json run = nullptr;
    bool preflight_passed = false;
    bool zero_passed = false;
    tool::LogParser parser(
        [&](nlohmann::json&& record) {
            const std::string type = record.value("type", "");
            if (type == "run" && record.contains("reason") && record.contains("result")) {
                run = std::move(record);
            } else if (type == "preflight" || type == "zero") {
                (type == "zero" ? zero_passed : preflight_passed) |=
                    record.value("verdict", "") == "PASS";
            }
        },
        [](nlohmann::json&&) {});
    tool::ReadConsoleLog(log_path, [&parser](tool::LogLine&& line) { parser.Take(line); });
    parser.Finish();
    if (run.is_object()) {
        return RunEnding{run["reason"].get<std::string>(), run["result"] == "PASS", {}};
    }
    if (exit_code == 4) {
        return RunEnding{"SAFETY_MONITOR", false, {}};
    }
    if (exit_code == 5) {
        return RunEnding{"CHIP_RULE_BROKEN", false, {}};
    }
    if (!preflight_passed) {
        return RunEnding{"PREFLIGHT_FAIL", false, {}};
    }
    if (!zero_passed) {
        return RunEnding{"ZERO_FAIL", false, {}};
    }
    if (console.find("ARMED") == std::string::npos) {
        return RunEnding{"NOT_ARMED", false, {}};
    }
    return RunEnding{"NO_REPORT", false, {}};
}

RunMaker::RunMaker(std::string sim_path, toml::value base, std::vector<Parameter> parameters,
                   std::string work_dir)
    : sim_path_(std::move(sim_path)),
      base_(std::move(base)),
      parameters_(std::move(parameters)),
      work_dir_(std::move(work_dir))
{
}

std::string RunMaker::BenchFile(const DrawnBench& bench, unsigned angle_index) const
{
    toml::value root = base_;
    for (std::size_t k = 0; k < parameters_.size(); ++k) {
        root[parameters_[k].section][parameters_[k].key] = bench.values[k];
    }
    root["motor"]["start_angle_deg"] = bench.start_angles_deg.at(angle_index);
    std::ostringstream text;
    text << root;
    return text.str();
}

RunEnding RunMaker::Run(const DrawnBench& bench, unsigned angle_index, const std::string& command,
                        uint64_t sim_seed, const std::string& tag) const
{
    const std::string stem = work_dir_ + "/" + tag;
    const std::string bench_path = stem + ".toml";
    const std::string script_path = stem + ".script";
    const std::string out_path = stem + ".out";
    const std::string err_path = stem + ".err";
    const std::string trace_path = stem + ".csv";
    WriteFile(bench_path, BenchFile(bench, angle_index));
    WriteFile(script_path, ScriptFor(command));
    const int exit_code =
        Spawn({sim_path_, "--script", script_path, "--bench", bench_path, "--seed",
               std::to_string(sim_seed), "--trace", trace_path, "--no-run-report"},
              out_path, err_path);
    const auto remove_all = [&] {
        for (const std::string* path :
             {&bench_path, &script_path, &out_path, &err_path, &trace_path}) {
            std::remove(path->c_str());
        }
    };
    try {
        RunEnding ending = EndingOf(out_path, exit_code, ReadFile(err_path, kMostDiagnosticBytes));
        ending.figures = MeasuredFigures(trace_path, out_path, command);
        remove_all();
        return ending;
    } catch (...) {
        remove_all();
        throw;
    }
}

void RunMaker::CheckStarts(const std::string& bench_text, const std::string& shown_name,
                           const std::string& what) const
{
    const std::string stem = work_dir_ + "/base";
    WriteFile(stem + ".toml", bench_text);
    WriteFile(stem + ".script", "expect READY: BUS OFF\n");
    const int exit_code =
        Spawn({sim_path_, "--script", stem + ".script", "--bench", stem + ".toml"}, stem + ".out",
              stem + ".err");
    const std::string console = ReadFile(stem + ".out", kMostConsoleBytes);
    const std::string diagnostic = ReadFile(stem + ".err", kMostDiagnosticBytes);
    for (const char* ending : {".toml", ".script", ".out", ".err"}) {
        std::remove((stem + ending).c_str());
    }
    if (exit_code != 0 || console.find("READY: BUS OFF") == std::string::npos) {
        std::string message = Diagnostic(diagnostic);
        for (std::size_t at = message.find(stem); at != std::string::npos;
             at = message.find(stem, at)) {
            message.replace(at, stem.size() + 5, shown_name);
        }
        throw std::runtime_error("the simulator refuses " + what + " or is none (exit code " +
                                 std::to_string(exit_code) + "): " + message);
    }
}

void RunMaker::CheckBase(const std::string& base_name) const
{
    std::ostringstream bench;
    bench << base_;
    CheckStarts(bench.str(), base_name, "the base bench");
}

void RunMaker::CheckRanges(const std::string& distributions_name) const
{
    for (const bool high : {false, true}) {
        DrawnBench bench;
        for (const Parameter& parameter : parameters_) {
            bench.values.push_back(high ? parameter.high : parameter.low);
        }
        bench.start_angles_deg.push_back(0.0);
        CheckStarts(BenchFile(bench, 0), "the bench",
                    std::string("the base bench with every parameter at the ") +
                        (high ? "high" : "low") + " end of its range in " + distributions_name);
    }
}

}  // namespace campaign
