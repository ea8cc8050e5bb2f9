// Coverage-guided fuzzing of the console: each input is a sequence of bytes sent to the
// board, gaps of virtual time and fault changes, played against the firmware on a fresh
// simulated board. Each input runs in a child process (the firmware owns the process
// until the board ends), whose coverage counters are handed back to the fuzzer through
// shared memory.
//
// Checked on every input: the gates are driven only inside a run confirmed by a Y within
// 5 s of its ARMED line (the bench's safety monitor, exit code 4), no chip rule is broken
// (exit code 5), every line the board prints is one of the console's texts, and no
// sanitizer report. A child that ends otherwise than cleanly is a finding.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_config.h"
#include "board/console_output.h"
#include "board/fault_handlers.h"
#include "board/interrupts.h"
#include "console_lines.h"
#include "console_tap.h"
#include "faults.h"
#include "monitor/run_watch.h"
#include "motor/motor_source.h"
#include "plant/bench_plant.h"
#include "platform/hal.h"
#include "sim/board.h"

int oryx_firmware_main();

// The program's inline 8-bit coverage counters: the link routes their registration with
// the fuzzer through here (--wrap), so that the harness knows where they are.
namespace {
uint8_t* g_counters = nullptr;
std::size_t g_counter_count = 0;
}  // namespace

extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop)
{
    // One region for the whole program: every instrumented object's counters lie in one
    // section.
    if (g_counters == nullptr && stop > start) {
        g_counters = start;
        g_counter_count = static_cast<std::size_t>(stop - start);
    }
    __real___sanitizer_cov_8bit_counters_init(start, stop);
}

namespace {

// A sequence of two-byte steps: what to do, and its argument.
enum Step : uint8_t {
    kSendConsoleByte = 0,  // 0..2: a byte of the console's own alphabet
    kSendAnyByte = 3,
    kShortGap = 4,  // argument x 4 ms
    kLongGap = 5,   // argument x 50 ms
    kSetFault = 6,
    kClearFault = 7,
    kStepKinds = 8,
};
constexpr char kAlphabet[] = "HZABFRYXxyhz0123456789\r\n 03691";
constexpr std::size_t kMostSteps = 96;
// A board ends this long after its last step at the latest: a run in progress stops
// there, which the watch handles as any other end.
constexpr uint64_t kTailMs = 300;
// Long enough for a session with a run in it; longer inputs cost time and find nothing new
// (a speed run past this is cut, as a power-off would).
constexpr uint64_t kMostVirtualMs = 15'000;
// The ARMED line to the CONFIRMED line: the 5 s window and the time the lines take.
constexpr sim::Ticks kConfirmWindow = sim::MsToTicks(5'000 + 30);

// The faults with arguments that act (the fuzzer varies which, when and in what order).
struct FaultChoice {
    const char* name;
    std::vector<std::string> args;
};
const std::vector<FaultChoice>& Faults()
{
    static const std::vector<FaultChoice> faults = [] {
        std::vector<FaultChoice> out;
        for (const auto& fault : bench::KnownFaults()) {
            out.push_back({fault.name.c_str(), {}});
        }
        for (auto& choice : out) {
            const std::string name = choice.name;
            if (name == "adc-offset") {
                choice.args = {"2400", "2000", "2000"};
            } else if (name == "adc-noise" || name == "enc-noise") {
                choice.args = {"60"};
            } else if (name == "load-torque") {
                choice.args = {"0.5"};
            } else if (name == "phase-overcurrent") {
                choice.args = {"V", "2.5"};
            } else if (name == "enc-jump") {
                choice.args = {"200"};
            } else if (name == "cpu-stall") {
                choice.args = {"80", "2"};
            }
        }
        return out;
    }();
    return faults;
}

uint8_t* g_shared_counters = nullptr;

void Finding(const std::string& what)
{
    std::fprintf(stderr, "console fuzzer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The child's end: its coverage goes back to the fuzzer, then the process ends with the
// board's code.
void EndChild(int code)
{
    if (g_shared_counters != nullptr) {
        std::memcpy(g_shared_counters, g_counters, g_counter_count);
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void RunBoard(const uint8_t* data, std::size_t size)
{
    sim::SetExitHook(&EndChild);
    bench::BenchConfig config;
    bench::InjectedFaults injected;
    sim::SetFaults(&injected.board);
    bench::MotorSource motor(config.motor, config.sensors.angle_zero_counts, injected);
    bench::BenchPlant plant(motor, config.sensors, 1, injected);
    sim::SetPlant(&plant);
    bench::RunWatch watch(motor, config.sensors.angle_zero_counts, "", false);
    sim::SetOverCurrentLine(config.pb12_high);
    sim::SetRuleBreakListener([](const sim::RuleBreak& broken) {
        Finding("chip rule broken: " + sim::DescribeRuleBreak(broken));
    });

    bench::ConsoleTap tap([](const char*, std::size_t) {}, false);
    sim::Ticks armed_at = 0;
    bool armed = false;
    tap.SetLineListener([&tap, &armed, &armed_at] {
        const std::string& line = tap.Lines().back();
        if (!bench::IsConsoleText(line)) {
            Finding("a line outside the console's texts: '" + line + "'");
        }
        if (line.rfind("ARMED ", 0) == 0) {
            armed = true;
            armed_at = sim::Now();
        } else if (line.rfind("CONFIRMED ", 0) == 0) {
            if (!armed || sim::Now() - armed_at > kConfirmWindow) {
                Finding("a run confirmed outside the 5 s after its ARMED line");
            }
            armed = false;
        }
    });
    sim::SetUartTxSink([&tap, &watch](uint8_t byte) {
        tap.OnByte(byte);
        watch.OnConsoleByte(byte);
    });
    watch.Start();

    uint64_t at_ms = 0;
    for (std::size_t i = 0; i + 1 < size && i / 2 < kMostSteps; i += 2) {
        const uint8_t kind = data[i] % kStepKinds;
        const uint8_t argument = data[i + 1];
        const sim::Ticks at = sim::MsToTicks(at_ms);
        const auto& faults = Faults();
        switch (kind) {
            case kShortGap:
                at_ms += argument * 4U;
                break;
            case kLongGap:
                at_ms += argument * 50U;
                break;
            case kSendAnyByte:
                sim::Schedule(at, [argument] { sim::UartHostSend(argument); });
                break;
            case kSetFault:
                sim::Schedule(at, [&injected, &faults, argument] {
                    const FaultChoice& fault = faults[argument % faults.size()];
                    (void)bench::SetFault(injected, fault.name, fault.args);
                });
                break;
            case kClearFault:
                sim::Schedule(at, [&injected, &faults, argument] {
                    (void)bench::ClearFault(injected, faults[argument % faults.size()].name);
                });
                break;
            default:
                sim::Schedule(at, [argument] {
                    sim::UartHostSend(
                        static_cast<uint8_t>(kAlphabet[argument % (sizeof(kAlphabet) - 1U)]));
                });
                break;
        }
        if (at_ms >= kMostVirtualMs) {
            at_ms = kMostVirtualMs;
            break;
        }
    }
    sim::Schedule(sim::MsToTicks(at_ms + kTailMs), [] { sim::Exit(0); });
    sim::RunFirmware(sim::FirmwareEntry{&oryx_firmware_main, &SysTick_Handler, &_write,
                                        &HardFault_Handler, &NMI_Handler});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (g_counter_count > 0) {
        void* shared = mmap(nullptr, g_counter_count, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            std::perror("console fuzzer: shared counters");
            std::exit(1);
        }
        g_shared_counters = static_cast<uint8_t*>(shared);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (g_shared_counters != nullptr) {
        std::memset(g_shared_counters, 0, g_counter_count);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("console fuzzer: fork");
        std::abort();
    }
    if (child == 0) {
        RunBoard(data, size);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (g_shared_counters != nullptr) {
        for (std::size_t i = 0; i < g_counter_count; ++i) {
            g_counters[i] |= g_shared_counters[i];
        }
    }
    if (WIFSIGNALED(status)) {
        Finding("the board's process ended on signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        Finding("the board ended with exit code " + std::to_string(WEXITSTATUS(status)) +
                (WEXITSTATUS(status) == bench::RunWatch::kExitSafetyViolation
                     ? " (the safety monitor: gates driven outside a confirmed run)"
                     : ""));
    }
    return 0;
}
