#include "campaign_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace campaign {

namespace {

// Power-up, preflight and zero, then the command; the longest move's time-out is 41 s.
std::string ScriptFor(const std::string& command)
{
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

}  // namespace

bool ValidCommand(const std::string& command)
{
    constexpr std::size_t kLongestCommand = 4;  // "A360"
    if (command.size() > kLongestCommand) {
        return false;
    }
    static const std::regex form("([AB])([0-9]{1,3})|([FR])([0-9]{1,2})");
    std::smatch match;
    if (!std::regex_match(command, match, form)) {
        return false;
    }
    const int value = std::stoi(match[2].matched ? match[2].str() : match[4].str());
    return value >= 1 && value <= (match[1].matched ? 360 : 75);
}

RunEnding EndingOf(const std::string& console, int exit_code, const std::string& diagnostic)
{
    // The simulator's exit codes: 0 done, 3 an expect timed out, 4 the safety monitor,
    // 5 a chip rule; anything else, or a script done without a report, is no run.
    const bool ran = exit_code == 4 || exit_code == 5 || (exit_code == 3 && !console.empty()) ||
                     (exit_code == 0 && console.find("LOOP ALL OFF") != std::string::npos);
    if (!ran) {
        throw std::runtime_error(
            "the simulator did not run the command (exit code " + std::to_string(exit_code) +
            (console.empty() ? ", no console" : "") + "): " + Diagnostic(diagnostic));
    }
    static const std::regex report(
        "LOOP ALL OFF: direction=[A-Z]+ reason=([A-Z0-9_]+) result=([A-Z]+)");
    std::smatch match;
    if (std::regex_search(console, match, report)) {
        return RunEnding{match[1].str(), match[2].str() == "PASS"};
    }
    if (exit_code == 4) {
        return RunEnding{"SAFETY_MONITOR", false};
    }
    if (exit_code == 5) {
        return RunEnding{"CHIP_RULE_BROKEN", false};
    }
    if (console.find("PREFLIGHT PASS") == std::string::npos) {
        return RunEnding{"PREFLIGHT_FAIL", false};
    }
    if (console.find("ZERO PASS") == std::string::npos) {
        return RunEnding{"ZERO_FAIL", false};
    }
    if (console.find("ARMED") == std::string::npos) {
        return RunEnding{"NOT_ARMED", false};
    }
    return RunEnding{"NO_REPORT", false};
}

RunMaker::RunMaker(std::string sim_path, toml::value base, std::string work_dir)
    : sim_path_(std::move(sim_path)), base_(std::move(base)), work_dir_(std::move(work_dir))
{
}

std::string RunMaker::BenchFile(const DrawnBench& bench, unsigned angle_index) const
{
    toml::value root = base_;
    const auto& parameters = CampaignParameters();
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        root[parameters[k].section][parameters[k].key] = bench.values[k];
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
    WriteFile(bench_path, BenchFile(bench, angle_index));
    WriteFile(script_path, ScriptFor(command));
    const int exit_code = Spawn({sim_path_, "--script", script_path, "--bench", bench_path,
                                 "--seed", std::to_string(sim_seed)},
                                out_path, err_path);
    const std::string console = ReadFile(out_path, kMostConsoleBytes);
    const std::string diagnostic = ReadFile(err_path, kMostDiagnosticBytes);
    for (const std::string* path : {&bench_path, &script_path, &out_path, &err_path}) {
        std::remove(path->c_str());
    }
    return EndingOf(console, exit_code, diagnostic);
}

void RunMaker::CheckBase(const std::string& base_name) const
{
    const std::string stem = work_dir_ + "/base";
    std::ostringstream bench;
    bench << base_;
    WriteFile(stem + ".toml", bench.str());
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
            message.replace(at, stem.size() + 5, base_name);
        }
        throw std::runtime_error("the simulator refuses the base bench or is none (exit code " +
                                 std::to_string(exit_code) + "): " + message);
    }
}

}  // namespace campaign
