// The control cascade of a run, fed as the run supervisor feeds it: samples, angle
// readings and the stage progression, against a small integer plant (floating point
// would let the two compilers differ in contraction, not the firmware). The plants
// make runs settle, stall, turn the wrong way, run away, jump or lose the sensor, so
// every end of a control step is reached; every step's result and the whole record at
// the end enter the digest.
#include "control/control_step.h"
#include "control/run_setup.h"
#include "control/speed_window.h"
#include "parity.h"
#include "report/run_stats.h"
#include "vector/angle.h"

namespace {

enum class Plant : uint32_t {
    kFollows,      // turns at the speed reference: moves settle, speed runs hold
    kStalled,      // never turns
    kBackwards,    // turns against the reference
    kRunaway,      // turns ever faster, whatever is asked
    kJumpy,        // follows, with an occasional angle jump
    kLosesSensor,  // follows, until a reading fails
    kOvershoots,   // keeps turning forward at a steady speed, past any target
    kCreeps,       // turns a little forward, then stops short of any target
};
constexpr uint32_t kPlants = 8U;

// Where the next run starts, as its set-up reads it.
uint16_t g_start;

void DigestEnd(Digest& d, const RunEnd_t& end)
{
    DigestText(d, end.reason);
    d.U32(end.fault_bit);
    d.U8(end.success);
}

// One run of at most max_steps control steps; returns the number of steps taken.
uint32_t SimulateRun(Rng& rng, Digest& d, Plant plant, ControlMode_t mode, int8_t direction,
                     int32_t target, uint32_t max_steps)
{
    static SweepRunStats_t stats;
    static SpeedWindow_t window;
    stats = SweepRunStats_t{};
    SpeedWindow_Clear(&window);
    ControlLoop_t loop;
    ControlLoop_Init(&loop, mode, direction, target, &window);
    g_start = static_cast<uint16_t>(rng.U16() & 0x3FFFU);
    const uint16_t start = g_start;
    (void)ControlLoop_PrepareRun(&loop, &stats, [](SweepRunStats_t*, uint16_t* start_raw) {
        *start_raw = g_start;
        return RunEnd_t{nullptr, 0U, 0U};
    });
    ControlLoop_ClearAverage(&loop);

    const CurrentRaw_t offset = {static_cast<uint16_t>(rng.Range(2000, 2100)),
                                 static_cast<uint16_t>(rng.Range(2000, 2100)),
                                 static_cast<uint16_t>(rng.Range(2000, 2100))};
    int64_t position_q8 = 0;  // logical position, counts x 256
    int32_t velocity_q8 = 0;  // counts x 256 per control step
    uint32_t cycles = static_cast<uint32_t>(rng.Next());
    uint32_t steps = 0U;
    RunEnd_t end = {nullptr, 0U, 0U};
    while (steps < max_steps && end.reason == nullptr) {
        // One sample: currents around the offsets, following the Iq reference.
        const int32_t swing = loop.iq_ref_counts * 2;
        const int32_t r[3] = {rng.I32(-6, 6) - swing, rng.I32(-6, 6) + swing / 2,
                              rng.I32(-6, 6) + swing / 2};
        const CurrentRaw_t raw = {static_cast<uint16_t>(offset.u + r[0]),
                                  static_cast<uint16_t>(offset.v + r[1]),
                                  static_cast<uint16_t>(offset.w + r[2])};
        cycles += 8500U;
        const uint8_t due = ControlLoop_AddSample(&loop, &stats, &raw, &offset);
        d.U8(due);
        if (due == 0U) {
            continue;
        }
        ++steps;

        // The plant moves one control step: 1 rpm_x10 is 1.398/256 counts per step.
        switch (plant) {
            case Plant::kFollows:
            case Plant::kJumpy:
            case Plant::kLosesSensor:
                velocity_q8 = loop.speed_ref_rpm_x10 * 1398 / 1000;
                break;
            case Plant::kStalled:
                velocity_q8 = 0;
                break;
            case Plant::kBackwards:
                velocity_q8 = -loop.speed_ref_rpm_x10 * 1398 / 1000 - direction * 40;
                break;
            case Plant::kRunaway:
                velocity_q8 += direction * 12;
                break;
            case Plant::kOvershoots:
                velocity_q8 = direction * 30 * 256;
                break;
            case Plant::kCreeps:
                velocity_q8 = (position_q8 * direction < 100 * 256) ? direction * 256 : 0;
                break;
        }
        position_q8 += velocity_q8;
        int32_t reading = static_cast<int32_t>(start) - static_cast<int32_t>(position_q8 >> 8);
        if (plant == Plant::kJumpy && rng.Range(0, 400) == 0) {
            reading += rng.I32(-80, 80);
        }
        const uint8_t encoder_ok =
            (plant == Plant::kLosesSensor && rng.Range(0, 700) == 0) ? 0U : 1U;

        ControlCommand_t command = {0U, 0, 0};
        end = ControlLoop_Step(&loop, &stats, encoder_ok, Vector_WrapRaw14(reading), cycles,
                               &command);
        DigestEnd(d, end);
        d.U16(command.electrical);
        d.I16(command.vd_ticks);
        d.I16(command.vq_ticks);
        if (end.reason != nullptr) {
            break;
        }
        ControlLoop_RecordStep(&loop, &stats);
        end = ControlLoop_AdvanceStage(&loop, &stats);
        DigestEnd(d, end);
        d.I32(loop.iq_ref_q8);
        d.I32(loop.speed_measured_rpm_x10);
    }
    d.I64(loop.speed_integral_q16);
    d.I32(loop.pi.id_integral_q8);
    d.I32(loop.pi.iq_integral_q8);
    d.U32(loop.position_settle_updates);
    d.U32(loop.stage_index);
    DigestRun(d, stats);
    return steps;
}

}  // namespace

void Parity_ControlLoop()
{
    Rng rng(0x5CEDu);

    // The speed window alone, over long streams of changes with the trip level in reach.
    Digest window_digest;
    uint32_t window_adds = 0U;
    for (uint32_t stream = 0U; stream < 200U; ++stream) {
        SpeedWindow_t window;
        SpeedWindow_Clear(&window);
        const int32_t bias = rng.I32(-40, 40);
        for (uint32_t i = 0U; i < 500U; ++i) {
            SpeedWindow_Add(&window, bias + rng.I32(-24, 24));
            window_digest.U8(SpeedWindow_Full(&window));
            window_digest.U8(SpeedWindow_OverSpeed(&window));
            window_digest.I32(SpeedWindow_MeasuredRpmX10(&window));
            window_digest.I32(window.sum);
            ++window_adds;
        }
    }
    Parity_Report("SpeedWindow", window_adds, window_digest);

    // Whole runs of every plant, both modes and both directions.
    Digest runs;
    uint32_t steps = 0U;
    for (uint32_t run = 0U; run < 4U * kPlants * 2U; ++run) {
        const auto plant = static_cast<Plant>(run % kPlants);
        const ControlMode_t mode =
            ((run / kPlants) % 2U) == 0U ? CONTROL_MODE_POSITION : CONTROL_MODE_SPEED;
        const int8_t direction = ((run / (2U * kPlants)) % 2U) == 0U ? int8_t{1} : int8_t{-1};
        const int32_t target = (mode == CONTROL_MODE_POSITION) ? rng.I32(1, 10) : rng.I32(1, 75);
        steps += SimulateRun(rng, runs, plant, mode, direction, target, 2500U);
    }
    // Runs to the ends that take longer: settled moves, a completed speed run, the
    // motion check of a stalled move, the time-out of a move that stops short.
    steps += SimulateRun(rng, runs, Plant::kFollows, CONTROL_MODE_POSITION, 1, 3, 8000U);
    steps += SimulateRun(rng, runs, Plant::kFollows, CONTROL_MODE_POSITION, -1, 7, 8000U);
    steps += SimulateRun(rng, runs, Plant::kFollows, CONTROL_MODE_SPEED, 1, 60, 60000U);
    steps += SimulateRun(rng, runs, Plant::kStalled, CONTROL_MODE_POSITION, -1, 90, 6000U);
    steps += SimulateRun(rng, runs, Plant::kCreeps, CONTROL_MODE_POSITION, 1, 5, 30000U);
    Parity_Report("ControlLoop runs", steps, runs);
}
