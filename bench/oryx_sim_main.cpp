// oryx-sim: the ORYX bench controller's firmware on the simulated board.
//
// Default: the console on this terminal, paced to real time. --pty: the console on a
// pseudo-terminal for any serial program. --script FILE: a bench script as fast as the
// machine allows, the console bytes on standard output exactly as sent.
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bench_config.h"
#include "board/console_output.h"
#include "board/fault_handlers.h"
#include "board/interrupts.h"
#include "console_tap.h"
#include "faults.h"
#include "input_file.h"
#include "live_console.h"
#include "monitor/run_watch.h"
#include "motor/motor_source.h"
#include "option_values.h"
#include "output_file.h"
#include "plant/bench_plant.h"
#include "platform/hal.h"
#include "run_image.h"
#include "script.h"
#include "script_parser.h"
#include "sim/board.h"
#include "watch.h"
#include "web_bench.h"

int oryx_firmware_main();

namespace {

std::unique_ptr<bench::ConsoleTap> g_tap;
std::unique_ptr<bench::RunWatch> g_watch;
std::unique_ptr<webbench::WebBench> g_web;

// The live view's threads end before the program's static objects go.
void StopWebAtExit()
{
    g_web.reset();
}

// A trace whose last rows cannot be written is an error, not a silent loss.
void FinishTraceAtExit()
{
    if (g_watch && !g_watch->FinishTrace()) {
        std::_Exit(bench::kExitBadInput);
    }
    g_watch.reset();  // while the board it unhooks from is still there
}

// Set once the program is exiting: a failed write then ends it at once.
bool g_exiting = false;

void FlushTapAtExit()
{
    g_exiting = true;
    if (g_tap) {
        g_tap->Flush();
    }
}

std::chrono::steady_clock::time_point g_wall_start;

void PrintStats()
{
    const double simulated = sim::TicksToSeconds(sim::Now());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_wall_start).count();
    std::fprintf(stderr, "oryx-sim: simulated %.3f s in %.3f s of wall time (%.1f x real time)\n",
                 simulated, wall, wall > 0.0 ? simulated / wall : 0.0);
}

std::string FaultHelp()
{
    std::string text = "Faults (script: fault NAME [ARGS] / clear NAME):\n";
    for (const auto& fault : bench::KnownFaults()) {
        text += "  " + fault.name + (fault.arguments.empty() ? "" : " " + fault.arguments) + ": " +
                fault.effect + "\n";
    }
    return text;
}

// What the command line asks for.
struct Options {
    std::string script_path;
    std::string bench_path;
    std::string trace_path;
    std::string image_path;  // image mode: the board image instead of the host build
    std::string watch_list;  // image mode: the variables the trace shows
    bool use_pty = false;
    bool echo = false;
    uint64_t seed = 1;
    uint64_t until_ms = 0;
    uint32_t tick_start = 0;
    bool stats = false;
    bool no_run_report = false;
    std::optional<web::ListenAddress> web;  // the live view in a browser
};

// `--web` alone: the live view on this port of the loopback address.
constexpr const char* kDefaultWebPort = "8080";

// The options, or the exit code when nothing is to run: the help, or a bad option (its
// message given).
std::variant<Options, int> ReadOptions(int argc, char** argv)
{
    CLI::App app{"oryx-sim: the ORYX bench controller on the simulated bench"};
    app.footer(FaultHelp());
    Options options;
    // The unsigned options are read as text: the library would wrap a negative value.
    std::string seed_text = "1";
    std::string until_text = "0";
    std::string tick_start_text = "0";
    std::string web_text;
    app.add_option("--script", options.script_path, "run a bench script as fast as possible")
        ->check(CLI::ExistingFile);
    app.add_option("--image", options.image_path,
                   "run this board image (ELF) on an emulated Cortex-M4 instead of the host "
                   "build")
        ->check(CLI::ExistingFile)
        ->option_text("FILE.elf");
    app.add_option("--watch", options.watch_list,
                   "with --image and --trace: trace columns of the image's variables "
                   "(NAME[.MEMBER...][+OFFSET][:TYPE], comma-separated; TYPE i8 u8 i16 u16 "
                   "i32 u32 f32)")
        ->option_text("NAME[,NAME...]");
    app.add_flag("--pty", options.use_pty,
                 "put the console on a new pseudo-terminal; a client that sets its speed to 0 "
                 "(drops DTR, as oryx run --reset does) resets the board");
    app.add_option("--web", web_text,
                   "serve the console, live plots, faults and reports to a browser at "
                   "[ADDR:]PORT (default 127.0.0.1:8080); the URL with its token is printed")
        ->expected(0, 1)
        ->option_text("[[ADDR:]PORT]");
    app.add_flag("--echo", options.echo, "echo typed bytes locally (the board never echoes)");
    app.add_option("--seed", seed_text, "seed of the bench's noise (0..2^64-1)")->option_text("N");
    app.add_option("--bench", options.bench_path, "bench parameters (TOML)")
        ->check(CLI::ExistingFile);
    app.add_option("--trace", options.trace_path,
                   "write a CSV row of true and measured quantities every 100 us")
        ->option_text("FILE.csv");
    app.add_option("--until", until_text, "stop after this many ms of virtual time (exit 0)")
        ->option_text("MS");
    app.add_option("--tick-start", tick_start_text,
                   "test aid: the millisecond tick's value at reset (to cross its wrap)")
        ->option_text("N");
    app.add_flag("--stats", options.stats,
                 "at the end, the virtual time simulated and the wall time it took, on standard "
                 "error");
    app.add_flag("--no-run-report", options.no_run_report,
                 "test aid: in a script run, no line per run on standard error (without "
                 "--trace the bench then takes no looks at the board, as on a terminal)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << "oryx-sim: " << error.what() << "\n";
        return bench::kExitBadInput;
    }

    const auto seed = bench::UnsignedOption("--seed", seed_text, UINT64_MAX);
    const auto until_ms = bench::UnsignedOption("--until", until_text, bench::kMaxVirtualMs);
    const auto tick_start = bench::UnsignedOption("--tick-start", tick_start_text, UINT32_MAX);
    for (const auto* value : {&seed, &until_ms, &tick_start}) {
        if (!value->error.empty()) {
            std::cerr << "oryx-sim: " << value->error << "\n";
            return bench::kExitBadInput;
        }
    }
    if (app.count("--trace") > 0 && options.trace_path.empty()) {
        std::cerr << "oryx-sim: --trace needs a file name\n";
        return bench::kExitBadInput;
    }
    if (!options.script_path.empty() && options.use_pty) {
        std::cerr << "oryx-sim: --script and --pty exclude each other\n";
        return bench::kExitBadInput;
    }
    if (app.count("--web") > 0) {
        if (!options.script_path.empty() || options.use_pty) {
            std::cerr << "oryx-sim: --web excludes --script and --pty\n";
            return bench::kExitBadInput;
        }
        const web::ListenParse listen =
            web::ParseListenAddress(web_text.empty() ? kDefaultWebPort : web_text);
        if (!listen.value) {
            std::cerr << "oryx-sim: --web: " << listen.error << "\n";
            return bench::kExitBadInput;
        }
        options.web = listen.value;
    }
    options.seed = seed.value;
    options.until_ms = until_ms.value;
    options.tick_start = static_cast<uint32_t>(tick_start.value);
    return options;
}

// The bench file and the whole script, read and checked before anything runs or any file
// is written; false once a message has named what is wrong.
bool ReadInputs(const Options& options, bench::BenchConfig& config,
                std::vector<script::Action>& actions)
{
    try {
        if (!options.bench_path.empty()) {
            config = bench::LoadBenchConfig(options.bench_path);
        }
    } catch (const std::exception& error) {
        std::cerr << "oryx-sim: " << error.what() << "\n";
        return false;
    }
    if (!options.script_path.empty()) {
        std::string text;
        try {
            text = files::ReadInput(options.script_path, script::kMostScriptBytes, "a script");
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << error.what() << "\n";
            return false;
        }
        try {
            actions = script::Parse(text);
            bench::CheckFaultLines(actions);
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << options.script_path << ": " << error.what() << "\n";
            return false;
        }
    }
    return true;
}

// The board image and the variables to watch, read and checked before anything runs;
// false once a message has named what is wrong.
bool ReadImageInputs(const Options& options, image::LoadedImage& board_image,
                     std::vector<image::Watched>& watched)
{
    // The live view always keeps a trace.
    if (!options.watch_list.empty() &&
        (options.image_path.empty() || (options.trace_path.empty() && !options.web))) {
        std::cerr << "oryx-sim: --watch needs --image and --trace (or --web)\n";
        return false;
    }
    if (options.image_path.empty()) {
        return true;
    }
    try {
        board_image = image::LoadElf(options.image_path);
        if (!options.watch_list.empty()) {
            watched = image::ParseWatch(board_image, options.watch_list);
        }
    } catch (const std::exception& error) {
        std::cerr << "oryx-sim: " << error.what() << "\n";
        return false;
    }
    return true;
}

// A script run's console bytes go to standard output exactly as sent; bytes that cannot
// be written (a full disk) end the run with exit code 2.
void WriteToStdout(const char* data, std::size_t size)
{
    static bool failed = false;
    if (failed || files::WriteAll(STDOUT_FILENO, std::string_view(data, size))) {
        return;
    }
    failed = true;
    std::cerr << "oryx-sim: standard output: cannot write: " << std::strerror(errno) << "\n";
    if (g_exiting) {
        std::_Exit(bench::kExitBadInput);
    }
    sim::Exit(bench::kExitBadInput);
}

// A broken chip rule is a fault of the firmware that the real board would not show: a
// script run ends with it at once; an interactive session is told and goes on.
void ReportRuleBreaks(bool scripted)
{
    sim::SetRuleBreakListener([scripted](const sim::RuleBreak& broken) {
        std::cerr << "oryx-sim: " << sim::DescribeRuleBreak(broken) << "\n";
        if (scripted) {
            sim::Exit(bench::kExitChipRuleBroken);
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    const std::variant<Options, int> read = ReadOptions(argc, argv);
    if (const int* exit_code = std::get_if<int>(&read)) {
        return *exit_code;
    }
    const Options& options = std::get<Options>(read);
    const bool scripted = !options.script_path.empty();
    bench::BenchConfig config;
    std::vector<script::Action> actions;
    if (!ReadInputs(options, config, actions)) {
        return bench::kExitBadInput;
    }
    image::LoadedImage board_image;
    std::vector<image::Watched> watched;
    if (!ReadImageInputs(options, board_image, watched)) {
        return bench::kExitBadInput;
    }
    std::vector<std::string> watch_columns;
    watch_columns.reserve(watched.size());
    for (const image::Watched& one : watched) {
        watch_columns.push_back(one.column);
    }

    // The session's faults: set by its script, seen by the board, the motor and the sensors.
    bench::InjectedFaults faults;
    sim::SetFaults(&faults.board);
    std::string trace_path = options.trace_path;
    if (options.web) {
        try {
            g_web = std::make_unique<webbench::WebBench>(
                webbench::WebBenchOptions{*options.web, options.trace_path, options.bench_path,
                                          options.seed, options.echo, watch_columns},
                faults);
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << error.what() << "\n";
            return 1;
        }
        std::atexit(StopWebAtExit);
        trace_path = g_web->TracePath();
    }
    bench::MotorSource motor(config.motor, config.sensors.angle_zero_counts, faults);
    bench::BenchPlant plant(motor, config.sensors, options.seed, faults);
    sim::SetPlant(&plant);
    try {
        g_watch = std::make_unique<bench::RunWatch>(
            motor, config.sensors.angle_zero_counts, trace_path, scripted && !options.no_run_report,
            std::vector<std::string>{options.script_path, options.bench_path}, watch_columns);
        g_watch->TracePlant(plant);
    } catch (const std::exception& error) {
        std::cerr << "oryx-sim: " << error.what() << "\n";
        return bench::kExitBadInput;
    }
    std::atexit(FinishTraceAtExit);
    if (!watched.empty()) {
        g_watch->SetTraceValues(
            [watched](std::string& values) { image::AppendWatched(watched, values); });
    }
    if (g_web) {
        g_watch->SetRowListener([watched](const bench::TraceRow& row) {
            g_web->OnRow(
                row, [&watched](std::string& values) { image::AppendWatched(watched, values); });
        });
    }
    sim::SetOverCurrentLine(config.pb12_high);
    ReportRuleBreaks(scripted);

    std::unique_ptr<bench::SimScript> runner;
    std::unique_ptr<bench::LiveConsole> live;
    if (scripted) {
        g_tap = std::make_unique<bench::ConsoleTap>(&WriteToStdout, false);
        runner = std::make_unique<bench::SimScript>(std::move(actions), *g_tap, faults);
        g_watch->TraceScript([script = runner.get()] { return script->ActionsDone(); });
        runner->ApplyLeadingFaults();
        runner->Start();
    } else if (g_web) {
        g_tap = std::make_unique<bench::ConsoleTap>(g_web->Output(), true);
        g_web->Start();
    } else {
        try {
            live = std::make_unique<bench::LiveConsole>(
                options.use_pty ? bench::LiveConsole::Pty(options.echo, options.trace_path.empty())
                                : bench::LiveConsole::Terminal(options.echo));
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << error.what() << "\n";
            return 1;
        }
        g_tap = std::make_unique<bench::ConsoleTap>(live->Output(), true);
        live->Start();
    }
    std::atexit(FlushTapAtExit);
    if (options.stats) {
        g_wall_start = std::chrono::steady_clock::now();
        std::atexit(PrintStats);
    }
    sim::SetUartTxSink([](uint8_t byte) {
        g_tap->OnByte(byte);
        g_watch->OnConsoleByte(byte);
    });
    g_watch->Start();

    if (options.until_ms > 0) {
        sim::Schedule(sim::MsToTicks(options.until_ms), [] { sim::Exit(0); });
    }
    if (!options.image_path.empty()) {
        image::RunImage(std::move(board_image),
                        image::ImageRunOptions{options.tick_start, options.stats});
    }
    sim::SetTickStart(options.tick_start);
    sim::RunFirmware(sim::FirmwareEntry{&oryx_firmware_main, &SysTick_Handler, &_write,
                                        &HardFault_Handler, &NMI_Handler});
}
