// Benchmark (not a test): instructions the Cortex-M4 executes for one sample's handling
// and for one control step of a run, counted under QEMU with -icount (virtual time
// advances by exactly one unit per instruction, and the mps2 board's 25 MHz timer
// counts that virtual time). The same binary gives the same counts on every run.
//
// The firmware's own code is measured: per sample the over-current test and the
// control loop's sample handling (phase currents, peaks, averaging); per control step
// the control loop's step (angle change, speed window, speed and position updates,
// motion checks, Park transform, current PI), the compare values of its command, the
// stage statistics and the stage progression. Left out are the board accesses around
// them: the register polls of a sample, the 2-byte SPI exchange with the angle sensor
// and the three compare-register writes.
#include <cstdio>
#include <cstring>

#include "control/control_step.h"
#include "control/run_setup.h"
#include "control/speed_window.h"
#include "oryx_types.h"
#include "power/current_protection.h"
#include "report/run_stats.h"
#include "semihosting.h"
#include "vector/angle.h"
#include "vector/modulation.h"

namespace {

// CMSDK APB timer 0 of the mps2 board: a 32-bit down-counter at 25 MHz.
struct CmsdkTimer {
    volatile uint32_t CTRL;
    volatile uint32_t VALUE;
    volatile uint32_t RELOAD;
};
CmsdkTimer* const kTimer = reinterpret_cast<CmsdkTimer*>(0x40000000U);

uint32_t Now()
{
    return kTimer->VALUE;
}

// 250 zero-current steps and one second of the active stage of a 90-degree move.
constexpr uint32_t kRunSteps = 250U + 5000U;
constexpr uint32_t kSamples = 4U * kRunSteps;
// Step 300 runs the speed update and the first position update of the move.
constexpr uint32_t kLongestStep = 300U;
constexpr uint32_t kRepeats = 2000U;
constexpr uint16_t kStartRaw = 1000U;  // the angle reading the run starts from

struct Run {
    SweepRunStats_t stats;
    SpeedWindow_t window;
    ControlLoop_t loop;
    uint8_t over_u;
    uint8_t over_v;
    uint8_t over_w;
    uint32_t fault_flags;
    int64_t position_q8;  // the plant: turns at the speed reference
    uint32_t cycles;
};

Run g_run;
Run g_snapshot;
CurrentRaw_t g_raw[64];
uint32_t g_sink;

void StartRun(Run* run)
{
    std::memset(run, 0, sizeof(*run));
    SpeedWindow_Clear(&run->window);
    ControlLoop_Init(&run->loop, CONTROL_MODE_POSITION, 1, 90, &run->window);
    (void)ControlLoop_PrepareRun(&run->loop, &run->stats,
                                 [](SweepRunStats_t*, uint16_t* start_raw) {
                                     *start_raw = kStartRaw;
                                     return RunEnd_t{nullptr, 0U, 0U};
                                 });
    ControlLoop_ClearAverage(&run->loop);
}

// The angle reading of the next step, from the plant (board-free bookkeeping of the
// benchmark, in both the measured and the reference loop).
__attribute__((noinline)) uint16_t PlantReading(Run* run)
{
    run->position_q8 += run->loop.speed_ref_rpm_x10 * 1398 / 1000;
    run->cycles += 34000U;
    return Vector_WrapRaw14(static_cast<int32_t>(kStartRaw) -
                            static_cast<int32_t>(run->position_q8 >> 8));
}

__attribute__((noinline)) uint8_t HandleSample(Run* run, const CurrentRaw_t* raw)
{
    run->fault_flags |= CurrentFaults(raw, &run->over_u, &run->over_v, &run->over_w);
    return ControlLoop_AddSample(&run->loop, &run->stats, raw, &current_offset);
}

__attribute__((noinline)) void ControlStep(Run* run, uint16_t reading)
{
    ControlCommand_t command = {0U, 0, 0};
    RunEnd_t end = ControlLoop_Step(&run->loop, &run->stats, 1U, reading, run->cycles, &command);
    if (end.reason == nullptr) {
        const PhaseCompares_t compares =
            Vector_DqToCompares(command.electrical, command.vd_ticks, command.vq_ticks);
        g_sink += compares.u + compares.v + compares.w;
        ControlLoop_RecordStep(&run->loop, &run->stats);
        end = ControlLoop_AdvanceStage(&run->loop, &run->stats);
    }
    if (end.reason != nullptr) {
        g_sink += 1U;
    }
}

// The whole run: every sample handled, and every fourth a control step.
uint32_t TimeRun(bool with_steps)
{
    StartRun(&g_run);
    const uint32_t start = Now();
    for (uint32_t i = 0U; i < kSamples; ++i) {
        if (HandleSample(&g_run, &g_raw[i & 63U]) == 0U) {
            continue;
        }
        const uint16_t reading = PlantReading(&g_run);
        if (with_steps) {
            ControlStep(&g_run, reading);
        } else {
            ControlLoop_ClearAverage(&g_run.loop);
        }
    }
    return start - Now();
}

// One loop of only the calls a step's measurement is to exclude, for the reference.
uint32_t TimeSamplesOnly(bool handle)
{
    StartRun(&g_run);
    const uint32_t start = Now();
    for (uint32_t i = 0U; i < kSamples; ++i) {
        if (handle) {
            if (HandleSample(&g_run, &g_raw[i & 63U]) != 0U) {
                ControlLoop_ClearAverage(&g_run.loop);
            }
        } else {
            g_sink += g_raw[i & 63U].u;
        }
    }
    return start - Now();
}

// The longest step alone, repeated from the same state.
uint32_t TimeLongestStep(bool with_step)
{
    StartRun(&g_run);
    uint16_t reading = 0U;
    for (uint32_t i = 0U, steps = 0U; steps < kLongestStep; ++i) {
        if (HandleSample(&g_run, &g_raw[i & 63U]) == 0U) {
            continue;
        }
        reading = PlantReading(&g_run);
        if (++steps < kLongestStep) {
            ControlStep(&g_run, reading);
        }
    }
    std::memcpy(&g_snapshot, &g_run, sizeof(g_run));
    const uint32_t start = Now();
    for (uint32_t r = 0U; r < kRepeats; ++r) {
        std::memcpy(&g_run, &g_snapshot, sizeof(g_run));
        g_run.loop.speed_window = &g_run.window;
        if (with_step) {
            ControlStep(&g_run, reading);
        }
    }
    return start - Now();
}

// Instructions per timer tick, from a loop of known length: 2 instructions per pass.
uint32_t CalibrateTick()
{
    const uint32_t passes = 1000000U;
    const uint32_t start = Now();
    uint32_t left = passes;
    __asm volatile(
        "1: subs %0, %0, #1\n"
        "   bne 1b\n"
        : "+r"(left)
        :
        : "cc");
    const uint32_t ticks = start - Now();
    return (2U * passes + ticks / 2U) / ticks;
}

void Print(const char* what, uint32_t ticks, uint32_t per_tick, uint32_t calls)
{
    const uint64_t instructions = static_cast<uint64_t>(ticks) * per_tick;
    const auto per_call = static_cast<unsigned long>((instructions + calls / 2U) / calls);
    char line[200];
    std::snprintf(line, sizeof(line), "%s: %lu instructions (%lu calls)\n", what, per_call,
                  static_cast<unsigned long>(calls));
    Semihost_WriteText(line);
}

// Deepest stack use of the longest step: the words below the stack pointer are filled
// with a pattern first and scanned after.
__attribute__((noinline)) uint32_t StackBytesOfLongestStep()
{
    constexpr uint32_t kWords = 1024U;
    constexpr uint32_t kPattern = 0xA5C3A5C3U;
    uint32_t* sp = nullptr;
    __asm volatile("mov %0, sp" : "=r"(sp));
    volatile uint32_t* const below = sp - kWords;
    for (uint32_t i = 0U; i < kWords - 16U; ++i) {
        below[i] = kPattern;
    }
    std::memcpy(&g_run, &g_snapshot, sizeof(g_run));
    g_run.loop.speed_window = &g_run.window;
    ControlStep(&g_run, PlantReading(&g_run));
    uint32_t untouched = 0U;
    while (untouched < kWords - 16U && below[untouched] == kPattern) {
        ++untouched;
    }
    return (kWords - untouched) * 4U;
}

// Currents that ripple around the zero offsets.
void MakeSamples()
{
    current_offset = {2048U, 2040U, 2056U};
    current_offset_valid = 1U;
    for (uint32_t i = 0U; i < 64U; ++i) {
        const auto ripple = static_cast<int32_t>((i * 37U) % 61U) - 30;
        g_raw[i] = {static_cast<uint16_t>(2048 + ripple), static_cast<uint16_t>(2040 - ripple / 2),
                    static_cast<uint16_t>(2056 - ripple / 2)};
    }
}

}  // namespace

int main()
{
    kTimer->RELOAD = 0xFFFFFFFFU;
    kTimer->VALUE = 0xFFFFFFFFU;
    kTimer->CTRL = 1U;
    MakeSamples();

    const uint32_t per_tick = CalibrateTick();
    char line[120];
    std::snprintf(line, sizeof(line), "calibration: %lu instructions per timer tick\n",
                  static_cast<unsigned long>(per_tick));
    Semihost_WriteText(line);

    const uint32_t empty = TimeSamplesOnly(false);
    const uint32_t samples = TimeSamplesOnly(true);
    Print("one sample's handling", samples - empty, per_tick, kSamples);

    const uint32_t run = TimeRun(true);
    const uint32_t completed = g_run.stats.control_samples;
    const uint32_t stage = g_run.loop.stage_index;
    const uint32_t run_without_steps = TimeRun(false);
    Print("one control step, mean over the first 1.05 s of a 90-degree move",
          run - run_without_steps, per_tick, kRunSteps);
    std::snprintf(line, sizeof(line), "  (%lu of %lu steps completed, in stage %lu)\n",
                  static_cast<unsigned long>(completed), static_cast<unsigned long>(kRunSteps),
                  static_cast<unsigned long>(stage));
    Semihost_WriteText(line);

    const uint32_t longest = TimeLongestStep(true);
    const uint32_t restore_only = TimeLongestStep(false);
    Print("the longest control step (speed and position update)", longest - restore_only, per_tick,
          kRepeats);

    std::snprintf(line, sizeof(line), "stack of the longest control step: at most %lu bytes\n",
                  static_cast<unsigned long>(StackBytesOfLongestStep()));
    Semihost_WriteText(line);
    Semihost_Exit(g_sink == 0xFFFFFFFFU ? 1 : 0);
}
