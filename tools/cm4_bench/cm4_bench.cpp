// Benchmark (not a test): instructions the Cortex-M4 executes for one sample's handling
// and for one control step of a run, counted under QEMU with -icount (virtual time
// advances by exactly one unit per instruction, and the mps2 board's 25 MHz timer
// counts that virtual time). The same inputs give the same counts on every run.
//
// The control step is the board-free work of one 5 kHz step in the order the run
// executes it (4-sample means, wrapped angle change, the run and stage bookkeeping, the
// 50-step speed window with its over-speed test, every tenth step the speed update
// and every fiftieth the position update, the electrical angle, the Park transform,
// the current PI, the compare values and the stage statistics), without the two
// board accesses it makes (the 2-byte SPI exchange with the angle sensor and the three
// compare-register writes). The sample handling is the over-current test and the
// phase currents, peaks and sums of one sample, without the register polls.
#include <cstdio>
#include <cstring>

#include "control/current_pi.h"
#include "control/friction_feedforward.h"
#include "control/iq_slew.h"
#include "control/position.h"
#include "control/speed_command.h"
#include "control/speed_pi.h"
#include "oryx_types.h"
#include "power/current_protection.h"
#include "report/run_stats.h"
#include "semihosting.h"
#include "vector/angle.h"
#include "vector/modulation.h"
#include "vector/phase_current.h"
#include "vector/transforms.h"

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

constexpr uint32_t kSamples = 20000U;
constexpr uint32_t kControlSteps = 5000U;  // one second of a run: 500 speed, 100 position updates
constexpr uint32_t kSpeedWindow = 50U;

struct RunState {
    CurrentPiState_t pi;
    int32_t sum_u, sum_v, sum_w;
    uint32_t average_count;
    int32_t peak_u, peak_v, peak_w;
    uint8_t over_u, over_v, over_w;
    uint32_t fault_flags;
    uint16_t raw_previous;
    int32_t net_counts;
    int16_t ring[kSpeedWindow];
    uint32_t ring_count, ring_index;
    int32_t window_sum;
    uint32_t speed_divider, position_divider;
    int32_t speed_ref, speed_measured, iq_ref_q8, iq_ref_counts;
    int64_t speed_integral_q16;
    int32_t speed_p, speed_i, friction_ff;
    uint8_t startup_state;
    uint32_t startup_updates, release_confirm;
    int32_t target_position, position_settle;
    uint32_t tripped;
    SweepStageStats_t stage;
};

RunState g_run;
CurrentRaw_t g_raw[64];
uint16_t g_angle[64];
uint32_t g_sink;

__attribute__((noinline)) void HandleSample(RunState* run, const CurrentRaw_t* raw)
{
    run->fault_flags |= CurrentFaults(raw, &run->over_u, &run->over_v, &run->over_w);
    const int32_t iu = Vector_PhaseCurrent(raw->u, current_offset.u);
    const int32_t iv = Vector_PhaseCurrent(raw->v, current_offset.v);
    const int32_t iw = Vector_PhaseCurrent(raw->w, current_offset.w);
    const int32_t au = AbsI32(iu);
    const int32_t av = AbsI32(iv);
    const int32_t aw = AbsI32(iw);
    if (au > run->peak_u) {
        run->peak_u = au;
    }
    if (av > run->peak_v) {
        run->peak_v = av;
    }
    if (aw > run->peak_w) {
        run->peak_w = aw;
    }
    run->sum_u += iu;
    run->sum_v += iv;
    run->sum_w += iw;
    ++run->average_count;
}

__attribute__((noinline)) void EmptySample(RunState* run, const CurrentRaw_t* raw)
{
    g_sink += raw->u + run->average_count;
}

void SpeedUpdate(RunState* run, int32_t position_error)
{
    run->speed_divider = 0U;
    run->speed_measured = static_cast<int32_t>(
        (run->ring_count == kSpeedWindow)
            ? (static_cast<int64_t>(run->window_sum) * -600000000LL) / (16384LL * 9978LL)
            : 0);
    int32_t iq_limit = SPEED_IQ_NEAR_LIMIT_COUNTS;
    if (++run->position_divider >= POSITION_OUTER_DIVIDER) {
        run->position_divider = 0U;
        const int32_t target = Position_SpeedReferenceRpmX10(position_error);
        if (target == 0 || AbsI32(target) < AbsI32(run->speed_ref)) {
            run->speed_integral_q16 = 0;
        }
        run->speed_ref = Position_SlewSpeedReference(run->speed_ref, target);
        if (AbsI32(position_error) <= POSITION_DEADBAND_COUNTS &&
            AbsI32(run->speed_measured) <= POSITION_SETTLE_SPEED_RPM_X10) {
            ++run->position_settle;
        } else {
            run->position_settle = 0;
        }
    }
    iq_limit = Position_IqLimitCounts(position_error);
    uint8_t active = 0U;
    uint8_t reason = 0U;
    run->friction_ff =
        Speed_FrictionFeedforward(1U, run->speed_ref, run->speed_measured, &run->startup_state,
                                  &run->startup_updates, &active, &run->release_confirm, &reason);
    uint8_t anti_windup = 0U;
    uint8_t limited = 0U;
    const int32_t desired = SpeedPi_Update(run->speed_ref - run->speed_measured, run->friction_ff,
                                           iq_limit, &run->speed_integral_q16, &run->speed_p,
                                           &run->speed_i, &anti_windup, &limited);
    const int8_t direction = run->speed_ref >= 0 ? int8_t{1} : int8_t{-1};
    run->iq_ref_q8 = Speed_SlewIqReferenceQ8(run->iq_ref_q8, desired, direction);
    run->iq_ref_counts = run->iq_ref_q8 / 256;
}

__attribute__((noinline)) void ControlStep(RunState* run, uint16_t encoder_raw)
{
    const int32_t iu = run->sum_u / 4;
    const int32_t iv = run->sum_v / 4;
    const int32_t iw = run->sum_w / 4;
    run->sum_u = run->sum_v = run->sum_w = 0;
    run->average_count = 0U;

    const int32_t raw_delta = Vector_WrappedDelta(encoder_raw, run->raw_previous);
    if (AbsI32(raw_delta) > 64) {
        ++run->tripped;
    }
    run->net_counts += raw_delta;
    run->raw_previous = encoder_raw;
    run->stage.net_counts += raw_delta;
    run->stage.raw_end = encoder_raw;

    if (run->ring_count < kSpeedWindow) {
        run->ring[run->ring_count++] = static_cast<int16_t>(raw_delta);
        run->window_sum += raw_delta;
    } else {
        run->window_sum -= run->ring[run->ring_index];
        run->ring[run->ring_index] = static_cast<int16_t>(raw_delta);
        run->window_sum += raw_delta;
        run->ring_index = (run->ring_index + 1U == kSpeedWindow) ? 0U : run->ring_index + 1U;
        if (AbsI32(run->window_sum) >= 1910) {
            ++run->tripped;
        }
    }

    const int32_t logical_position = -run->net_counts;
    const int32_t position_error = run->target_position - logical_position;
    if (++run->speed_divider == 10U) {
        SpeedUpdate(run, position_error);
    }
    if (logical_position < -64 || AbsI32(logical_position) < 16) {
        g_sink += 1U;
    }

    const uint16_t electrical = Vector_ElectricalAngle(encoder_raw);
    int32_t id = 0;
    int32_t iq = 0;
    int32_t isum = 0;
    Sweep_ParkFromPhase(iu, iv, iw, electrical, &id, &iq, &isum);
    int16_t vd = 0;
    int16_t vq = 0;
    uint8_t saturated = 0U;
    const uint8_t actions =
        CurrentPi_Step(&run->pi, id, iq, run->iq_ref_counts, &vd, &vq, &saturated);
    run->stage.id_deadband_controls += actions & PI_ACTION_ID_DEADBAND;
    run->stage.iq_deadband_controls += (actions & PI_ACTION_IQ_DEADBAND) >> 1U;
    run->stage.id_leak_controls += (actions & PI_ACTION_ID_LEAK) >> 2U;
    run->stage.iq_leak_controls += (actions & PI_ACTION_IQ_LEAK) >> 3U;
    const PhaseCompares_t compares = Vector_DqToCompares(electrical, vd, vq);
    g_sink += compares.u + compares.v + compares.w;
    SweepStage_AddControl(&run->stage, id, iq, isum, vd, vq, saturated, run->speed_ref,
                          run->speed_measured, run->iq_ref_counts, run->speed_p, run->speed_i,
                          run->friction_ff);
}

__attribute__((noinline)) void EmptyStep(RunState* run, uint16_t encoder_raw)
{
    g_sink += encoder_raw + run->average_count;
}

void ResetRun()
{
    std::memset(&g_run, 0, sizeof(g_run));
    g_run.target_position = Position_OutputDegreesToMotorCounts(90);
    SweepStage_Init(&g_run.stage, sweep_stage_name[1], 50000U, 1000U);
}

// A forward move: the angle falls by a few counts per step, the currents ripple.
void MakeInputs()
{
    current_offset = {2048U, 2040U, 2056U};
    for (uint32_t i = 0U; i < 64U; ++i) {
        const auto ripple = static_cast<int32_t>((i * 37U) % 61U) - 30;
        g_raw[i] = {static_cast<uint16_t>(2048 + ripple), static_cast<uint16_t>(2040 - ripple / 2),
                    static_cast<uint16_t>(2056 - ripple / 2)};
        g_angle[i] = Vector_WrapRaw14(1000 - static_cast<int32_t>(i) * 3);
    }
}

uint32_t TimeSamples(void (*handle)(RunState*, const CurrentRaw_t*))
{
    ResetRun();
    const uint32_t start = Now();
    for (uint32_t i = 0U; i < kSamples; ++i) {
        handle(&g_run, &g_raw[i & 63U]);
    }
    return start - Now();
}

// every_update: each step also runs the speed and the position update, the longest
// step of a position move.
uint32_t TimeSteps(void (*step)(RunState*, uint16_t), bool every_update)
{
    ResetRun();
    uint16_t angle = 1000U;
    const uint32_t start = Now();
    for (uint32_t i = 0U; i < kControlSteps; ++i) {
        g_run.sum_u = 4 * 20;
        g_run.sum_v = -4 * 9;
        g_run.sum_w = -4 * 11;
        angle = static_cast<uint16_t>((angle + 16381U) & 0x3FFFU);
        if (every_update) {
            g_run.speed_divider = 9U;
            g_run.position_divider = POSITION_OUTER_DIVIDER - 1U;
        }
        step(&g_run, angle);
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

// Deepest stack use below the caller's frame of one call of the longest control step:
// the words below the stack pointer are filled with a pattern first and scanned after.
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
    ResetRun();
    g_run.speed_divider = 9U;
    g_run.position_divider = POSITION_OUTER_DIVIDER - 1U;
    ControlStep(&g_run, 1000U);
    uint32_t untouched = 0U;
    while (untouched < kWords - 16U && below[untouched] == kPattern) {
        ++untouched;
    }
    return (kWords - untouched) * 4U;
}

void Print(const char* what, uint32_t ticks, uint32_t base_ticks, uint32_t per_tick, uint32_t calls)
{
    const uint64_t instructions = static_cast<uint64_t>(ticks - base_ticks) * per_tick;
    char line[200];
    const auto per_call = static_cast<unsigned long>((instructions + calls / 2U) / calls);
    std::snprintf(line, sizeof(line), "%s: %lu instructions per call (%lu calls)\n", what, per_call,
                  static_cast<unsigned long>(calls));
    Semihost_WriteText(line);
}

}  // namespace

int main()
{
    kTimer->RELOAD = 0xFFFFFFFFU;
    kTimer->VALUE = 0xFFFFFFFFU;
    kTimer->CTRL = 1U;
    MakeInputs();

    const uint32_t per_tick = CalibrateTick();
    char line[96];
    std::snprintf(line, sizeof(line), "calibration: %lu instructions per timer tick\n",
                  static_cast<unsigned long>(per_tick));
    Semihost_WriteText(line);

    const uint32_t sample_base = TimeSamples(EmptySample);
    Print("sample handling", TimeSamples(HandleSample), sample_base, per_tick, kSamples);
    const uint32_t step_base = TimeSteps(EmptyStep, false);
    Print("control step, mean over one second of a run", TimeSteps(ControlStep, false), step_base,
          per_tick, kControlSteps);
    const uint32_t update_base = TimeSteps(EmptyStep, true);
    Print("control step with the speed and position updates", TimeSteps(ControlStep, true),
          update_base, per_tick, kControlSteps);
    std::snprintf(line, sizeof(line), "stack of the longest control step: at most %lu bytes\n",
                  static_cast<unsigned long>(StackBytesOfLongestStep()));
    Semihost_WriteText(line);
    Semihost_Exit(g_sink == 0xFFFFFFFFU ? 1 : 0);
}
