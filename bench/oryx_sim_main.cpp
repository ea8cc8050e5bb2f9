// oryx-sim: the ORYX bench controller's firmware on the simulated board.
//
// Default: the console on this terminal, paced to real time. --pty: the console on a
// pseudo-terminal for any serial program. --script FILE: a bench script as fast as the
// machine allows, the console bytes on standard output exactly as sent.
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "bench_config.h"
#include "board/console_output.h"
#include "board/fault_handlers.h"
#include "board/interrupts.h"
#include "console_tap.h"
#include "faults.h"
#include "live_console.h"
#include "monitor/run_watch.h"
#include "motor/motor_source.h"
#include "plant/bench_plant.h"
#include "platform/hal.h"
#include "script.h"
#include "sim/board.h"

int oryx_firmware_main();

namespace {

std::unique_ptr<bench::ConsoleTap> g_tap;

void FlushTapAtExit()
{
    if (g_tap) {
        g_tap->Flush();
    }
}

std::chrono::steady_clock::time_point g_wall_start;

void PrintStats()
{
    const double simulated =
        static_cast<double>(sim::Now()) / static_cast<double>(sim::kTicksPerSecond);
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

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"oryx-sim: the ORYX bench controller on the simulated bench"};
    app.footer(FaultHelp());
    std::string script_path;
    std::string bench_path;
    std::string trace_path;
    bool use_pty = false;
    bool echo = false;
    uint64_t seed = 1;
    uint64_t until_ms = 0;
    uint32_t tick_start = 0;
    bool stats = false;
    bool no_run_report = false;
    app.add_option("--script", script_path, "run a bench script as fast as possible")
        ->check(CLI::ExistingFile);
    app.add_flag("--pty", use_pty, "put the console on a new pseudo-terminal");
    app.add_flag("--echo", echo, "echo typed bytes locally (the board never echoes)");
    app.add_option("--seed", seed, "seed of the bench's noise");
    app.add_option("--bench", bench_path, "bench parameters (TOML)")->check(CLI::ExistingFile);
    app.add_option("--trace", trace_path,
                   "write a CSV row of true and measured quantities every 100 us")
        ->option_text("FILE.csv");
    app.add_option("--until", until_ms, "stop after this many ms of virtual time (exit 0)");
    app.add_option("--tick-start", tick_start,
                   "test aid: the millisecond tick's value at reset (to cross its wrap)");
    app.add_flag("--stats", stats,
                 "at the end, the virtual time simulated and the wall time it took, on standard "
                 "error");
    app.add_flag("--no-run-report", no_run_report,
                 "test aid: in a script run, no line per run on standard error (without "
                 "--trace the bench then takes no looks at the board, as on a terminal)");
    CLI11_PARSE(app, argc, argv);

    if (!script_path.empty() && use_pty) {
        std::cerr << "oryx-sim: --script and --pty exclude each other\n";
        return 2;
    }

    bench::BenchConfig config;
    try {
        if (!bench_path.empty()) {
            config = bench::LoadBenchConfig(bench_path);
        }
    } catch (const std::exception& error) {
        std::cerr << "oryx-sim: " << bench_path << ": " << error.what() << "\n";
        return 2;
    }
    bench::MotorSource motor(config.motor, config.sensors.angle_zero_counts);
    bench::BenchPlant plant(motor, config.sensors, seed);
    sim::SetPlant(&plant);
    std::unique_ptr<bench::RunWatch> watch;
    try {
        watch =
            std::make_unique<bench::RunWatch>(motor, config.sensors.angle_zero_counts, trace_path,
                                              !script_path.empty() && !no_run_report);
    } catch (const std::exception& error) {
        std::cerr << "oryx-sim: " << error.what() << "\n";
        return 2;
    }

    sim::SetInputLevel(1, 12, config.pb12_high);
    // A broken chip rule is a fault of the firmware that the real board would not show:
    // a script run ends with it at once; an interactive session is told and goes on.
    const bool scripted = !script_path.empty();
    sim::SetRuleBreakListener([scripted](const sim::RuleBreak& broken) {
        std::cerr << "oryx-sim: " << sim::DescribeRuleBreak(broken) << "\n";
        if (scripted) {
            sim::Exit(bench::kExitChipRuleBroken);
        }
    });

    std::unique_ptr<bench::SimScript> runner;
    std::unique_ptr<bench::LiveConsole> live;
    if (!script_path.empty()) {
        std::ifstream file(script_path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        std::vector<script::Action> actions;
        try {
            actions = script::Parse(text.str());
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << script_path << ": " << error.what() << "\n";
            return 2;
        }
        g_tap = std::make_unique<bench::ConsoleTap>(
            [](const char* data, std::size_t size) {
                std::size_t done = 0;
                while (done < size) {
                    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
                    if (n <= 0) {
                        return;
                    }
                    done += static_cast<std::size_t>(n);
                }
            },
            false);
        runner = std::make_unique<bench::SimScript>(std::move(actions), *g_tap);
        runner->ApplyLeadingFaults();
        runner->Start();
    } else {
        try {
            live = std::make_unique<bench::LiveConsole>(
                use_pty ? bench::LiveConsole::Pty(echo) : bench::LiveConsole::Terminal(echo));
        } catch (const std::exception& error) {
            std::cerr << "oryx-sim: " << error.what() << "\n";
            return 1;
        }
        g_tap = std::make_unique<bench::ConsoleTap>(live->Output(), true);
        live->Start();
    }
    std::atexit(FlushTapAtExit);
    if (stats) {
        g_wall_start = std::chrono::steady_clock::now();
        std::atexit(PrintStats);
    }
    sim::SetUartTxSink([&watch](uint8_t byte) {
        g_tap->OnByte(byte);
        watch->OnConsoleByte(byte);
    });
    watch->Start();

    if (until_ms > 0) {
        sim::Schedule(sim::MsToTicks(until_ms), [] { sim::Exit(0); });
    }
    uwTick = tick_start;
    sim::RunFirmware(
        sim::FirmwareEntry{&oryx_firmware_main, &SysTick_Handler, &_write, &HardFault_Handler});
}
