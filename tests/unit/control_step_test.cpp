#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "control/control_step.h"
#include "control/position.h"
#include "control/run_setup.h"
#include "control/speed_command.h"
#include "power/current_protection.h"
#include "vector/angle.h"

namespace {

constexpr CurrentRaw_t kOffset = {2048U, 2050U, 2046U};
constexpr uint32_t kCyclesPerControlStep = 4U * 8496U;
constexpr uint16_t kStartRaw = 8000U;

std::string Reason(const RunEnd_t& end)
{
    return end.reason == nullptr ? std::string("(goes on)") : std::string(end.reason);
}

// The board-free half of a run, driven as the run supervisor drives it, with a rotor
// whose sensor reading the test sets.
class ControlLoopTest : public ::testing::Test {
protected:
    void Start(ControlMode_t mode, int8_t direction, int32_t value)
    {
        std::memset(&stats_, 0, sizeof(stats_));
        SpeedWindow_Clear(&window_);
        ControlLoop_Init(&loop_, mode, direction, value, &window_);
        const RunEnd_t refused =
            ControlLoop_PrepareRun(&loop_, &stats_, [](SweepRunStats_t*, uint16_t* start_raw) {
                *start_raw = kStartRaw;
                return RunEnd_t{nullptr, 0U, 0U};
            });
        ASSERT_EQ(refused.reason, nullptr);
        raw_ = kStartRaw;
        steps_ = 0U;
    }

    // One control step at zero current with the sensor at `reading`.
    RunEnd_t StepAt(uint16_t reading)
    {
        for (uint32_t i = 0U; i < CURRENT_AVERAGE_SAMPLES; ++i) {
            ControlLoop_AddSample(&loop_, &stats_, &kOffset, &kOffset);
        }
        ++steps_;
        RunEnd_t end = ControlLoop_Step(&loop_, &stats_, 1U, reading,
                                        steps_ * kCyclesPerControlStep, &command_);
        if (end.reason != nullptr) {
            return end;
        }
        ControlLoop_RecordStep(&loop_, &stats_);
        return ControlLoop_AdvanceStage(&loop_, &stats_);
    }

    // `steps` control steps with the sensor moving by `sensor_delta` per step; stops
    // at the end of the run.
    RunEnd_t Run(uint32_t steps, int32_t sensor_delta = 0)
    {
        for (uint32_t i = 0U; i < steps; ++i) {
            raw_ = Vector_WrapRaw14(static_cast<int32_t>(raw_) + sensor_delta);
            const RunEnd_t end = StepAt(raw_);
            if (end.reason != nullptr) {
                return end;
            }
        }
        return RunEnd_t{nullptr, 0U, 0U};
    }

    // Control steps up to step `last` of the run (its first is step 1), the rotor's
    // logical position at each step given by `position(step)` (a sensor reading that
    // much lower); stops at the end of the run.
    template <typename Position>
    RunEnd_t RunTo(uint32_t last, Position position)
    {
        while (steps_ < last) {
            raw_ = Vector_WrapRaw14(static_cast<int32_t>(kStartRaw) - position(steps_ + 1U));
            const RunEnd_t end = StepAt(raw_);
            if (end.reason != nullptr) {
                return end;
            }
        }
        return RunEnd_t{nullptr, 0U, 0U};
    }

    SweepRunStats_t stats_;
    SpeedWindow_t window_;
    ControlLoop_t loop_;
    ControlCommand_t command_ = {0U, 0, 0};
    uint16_t raw_ = kStartRaw;
    uint32_t steps_ = 0U;
};

TEST_F(ControlLoopTest, AveragesFourSamplesTowardZeroAndKeepsPerSamplePeaks)
{
    Start(CONTROL_MODE_SPEED, 1, 20);
    // Phase currents per sample; their sums 7, -7, -5 average to 1, -1, -1.
    const int32_t u[4] = {2, 2, 2, 1};
    const int32_t v[4] = {-2, -2, -2, -1};
    const int32_t w[4] = {-2, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const CurrentRaw_t sample = {static_cast<uint16_t>(kOffset.u - u[i]),
                                     static_cast<uint16_t>(kOffset.v - v[i]),
                                     static_cast<uint16_t>(kOffset.w - w[i])};
        EXPECT_EQ(ControlLoop_AddSample(&loop_, &stats_, &sample, &kOffset), i == 3 ? 1U : 0U);
    }
    EXPECT_EQ(stats_.peak_u, 2);
    EXPECT_EQ(stats_.peak_v, 2);
    EXPECT_EQ(stats_.peak_w, 2);
    ASSERT_EQ(Reason(ControlLoop_Step(&loop_, &stats_, 1U, kStartRaw, 0U, &command_)), "(goes on)");
    ControlLoop_RecordStep(&loop_, &stats_);
    EXPECT_EQ(stats_.stage[0].all.isum_sum, -1);  // 1 - 1 - 1; a floor would give -3
    EXPECT_EQ(loop_.average_count, 0U);
    EXPECT_EQ(stats_.control_samples, 1U);
}

TEST_F(ControlLoopTest, AngleChangesUpToSixtyFourCountsPassAndMoreIsAJump)
{
    const struct {
        uint16_t from, to;
        int32_t delta;
        const char* reason;
    } cases[] = {
        {16383U, 0U, 1, "(goes on)"},       {0U, 16383U, -1, "(goes on)"},
        {8000U, 8064U, 64, "(goes on)"},    {8000U, 7936U, -64, "(goes on)"},
        {8000U, 8065U, 65, "ENCODER_JUMP"}, {8000U, 7935U, -65, "ENCODER_JUMP"},
        {16350U, 30U, 64, "(goes on)"},     {16350U, 31U, 65, "ENCODER_JUMP"},
    };
    for (const auto& c : cases) {
        Start(CONTROL_MODE_SPEED, 1, 20);
        stats_.raw_previous = c.from;
        const RunEnd_t end = StepAt(c.to);
        EXPECT_EQ(Reason(end), c.reason) << c.from << " -> " << c.to;
        if (end.reason == nullptr) {
            EXPECT_EQ(stats_.net_counts, c.delta);
            EXPECT_EQ(stats_.raw_end, c.to);
            EXPECT_EQ(stats_.raw_previous, c.to);
        } else {
            EXPECT_EQ(end.fault_bit, TEST_FAULT_ENCODER_JUMP);
            EXPECT_EQ(stats_.net_counts, 0);  // the jump is not counted
            EXPECT_EQ(stats_.control_samples, 0U);
        }
    }
}

TEST_F(ControlLoopTest, AFailedAngleReadingEndsTheRunWithoutAStep)
{
    Start(CONTROL_MODE_POSITION, 1, 30);
    ASSERT_EQ(Reason(Run(3)), "(goes on)");
    for (uint32_t i = 0U; i < CURRENT_AVERAGE_SAMPLES; ++i) {
        ControlLoop_AddSample(&loop_, &stats_, &kOffset, &kOffset);
    }
    const RunEnd_t end = ControlLoop_Step(&loop_, &stats_, 0U, 0U, 0U, &command_);
    EXPECT_EQ(Reason(end), "SPI");
    EXPECT_EQ(end.fault_bit, TEST_FAULT_SPI);
    EXPECT_EQ(end.success, 0U);
    EXPECT_EQ(stats_.spi_errors, 1U);
    EXPECT_EQ(stats_.raw_end, kStartRaw);
    EXPECT_EQ(stats_.stage[0].controls, 3U);
}

// The stage records the readings and cycle counts of its own steps: the first step
// sets its start, later ones add to its net travel.
TEST_F(ControlLoopTest, StagesKeepTheirOwnReadingsAndTravel)
{
    Start(CONTROL_MODE_SPEED, 1, 20);
    ASSERT_EQ(Reason(Run(250, -2)), "(goes on)");
    ASSERT_EQ(Reason(Run(10, -3)), "(goes on)");
    const SweepStageStats_t& zero = stats_.stage[0];
    const SweepStageStats_t& active = stats_.stage[1];
    EXPECT_EQ(zero.raw_start, kStartRaw - 2);
    EXPECT_EQ(zero.raw_end, kStartRaw - 500);
    EXPECT_EQ(zero.net_counts, -498);  // the first step's change belongs to no stage
    EXPECT_EQ(zero.first_control_cycle, kCyclesPerControlStep);
    EXPECT_EQ(zero.last_control_cycle, 250U * kCyclesPerControlStep);
    EXPECT_EQ(active.raw_start, kStartRaw - 503);
    EXPECT_EQ(active.net_counts, -27);
    EXPECT_EQ(active.first_control_cycle, 251U * kCyclesPerControlStep);
    EXPECT_EQ(stats_.net_counts, -530);
    EXPECT_EQ(loop_.logical_position_counts, 530);
}

// In the zero-current stage the speed and position loops are held at zero whatever
// the rotor does, so the current loop regulates Id = Iq = 0; the electrical angle
// follows the sensor.
TEST_F(ControlLoopTest, ZeroCurrentStageHoldsEveryReferenceAtZero)
{
    Start(CONTROL_MODE_POSITION, 1, 90);
    ASSERT_EQ(Reason(Run(250, 20)), "(goes on)");  // backward: no wrong-direction check here
    const SweepStageStats_t& zero = stats_.stage[0];
    EXPECT_EQ(zero.controls, 250U);
    EXPECT_EQ(zero.speed_ref_min, 0);
    EXPECT_EQ(zero.speed_ref_max, 0);
    EXPECT_EQ(zero.iq_ref_min, 0);
    EXPECT_EQ(zero.iq_ref_max, 0);
    EXPECT_EQ(zero.speed_i_max, 0);
    EXPECT_EQ(zero.friction_ff_min, 0);
    EXPECT_EQ(zero.friction_ff_max, 0);
    EXPECT_EQ(zero.speed_measured_min, -3670);  // 20 counts a step backward
    EXPECT_EQ(zero.id_deadband_controls, 250U);
    EXPECT_EQ(zero.iq_leak_controls, 250U);
    EXPECT_EQ(zero.vd_max, 0);
    EXPECT_EQ(zero.vq_min, 0);
    EXPECT_EQ(command_.electrical, Vector_ElectricalAngle(raw_));
    EXPECT_EQ(loop_.stage_index, POSITION_STAGE_ACTIVE);
}

// Speed updates every tenth step straight through the change of stage: the measured
// speed appears with the full window at step 50, the speed-mode ramp at step 260.
TEST_F(ControlLoopTest, SpeedUpdateSchedule)
{
    Start(CONTROL_MODE_SPEED, -1, 50);
    ASSERT_EQ(Reason(Run(49, 1)), "(goes on)");
    EXPECT_EQ(loop_.speed_measured_rpm_x10, 0);
    ASSERT_EQ(Reason(Run(1, 1)), "(goes on)");
    EXPECT_EQ(loop_.speed_measured_rpm_x10, -183);  // sum 50, reverse
    ASSERT_EQ(Reason(Run(209, 1)), "(goes on)");
    EXPECT_EQ(loop_.speed_ref_rpm_x10, 0);
    ASSERT_EQ(Reason(Run(1, 1)), "(goes on)");  // step 260
    EXPECT_EQ(loop_.speed_ref_rpm_x10, -SPEED_COMMAND_ACCEL_SLEW_RPM_X10);
    ASSERT_EQ(Reason(Run(10, 1)), "(goes on)");
    EXPECT_EQ(loop_.speed_ref_rpm_x10, -2 * SPEED_COMMAND_ACCEL_SLEW_RPM_X10);
    EXPECT_EQ(loop_.target_motor_rpm_x10, -4000);
}

TEST_F(ControlLoopTest, OverSpeedTripsOnceTheWindowIsFull)
{
    Start(CONTROL_MODE_SPEED, 1, 75);
    // 64 counts a step is far over the limit, but not before the window is full.
    ASSERT_EQ(Reason(Run(49, -64)), "(goes on)");
    RunEnd_t end = Run(1, -64);
    EXPECT_EQ(Reason(end), "SPEED_LIMIT_700_MOTOR_RPM");
    EXPECT_EQ(end.fault_bit, SWEEP_FAULT_SPEED);
    EXPECT_EQ(stats_.control_samples, 49U);

    Start(CONTROL_MODE_SPEED, 1, 75);
    EXPECT_EQ(Reason(Run(400, -38)), "(goes on)");  // window sum 1900, 697.6 motor rpm
    Start(CONTROL_MODE_POSITION, -1, 360);
    EXPECT_EQ(Reason(Run(400, 39)), "SPEED_LIMIT_700_MOTOR_RPM");  // 1950, 716 rpm
}

TEST_F(ControlLoopTest, WrongDirectionOnlyInTheActiveStage)
{
    const struct {
        ControlMode_t mode;
        int8_t direction;
        int32_t logical;  // travel during the zero-current stage
        const char* reason;
    } cases[] = {
        {CONTROL_MODE_SPEED, 1, -64, "(goes on)"},
        {CONTROL_MODE_SPEED, 1, -65, "WRONG_DIRECTION"},
        {CONTROL_MODE_SPEED, -1, 64, "(goes on)"},
        {CONTROL_MODE_SPEED, -1, 65, "WRONG_DIRECTION"},
        {CONTROL_MODE_POSITION, 1, -65, "WRONG_DIRECTION"},
        {CONTROL_MODE_POSITION, -1, 65, "WRONG_DIRECTION"},
        {CONTROL_MODE_POSITION, -1, -65, "(goes on)"},
    };
    for (const auto& c : cases) {
        Start(c.mode, c.direction, 30);
        // The sensor counts the other way: logical +1 is a reading one lower. The
        // travel takes five steps (not one: that would be a jump).
        ASSERT_EQ(Reason(Run(5, -c.logical / 5)), "(goes on)");
        ASSERT_EQ(Reason(Run(1, -c.logical % 5)), "(goes on)");
        ASSERT_EQ(Reason(Run(244)), "(goes on)");
        const RunEnd_t end = Run(5);
        EXPECT_EQ(Reason(end), c.reason) << c.direction << " " << c.logical;
        if (end.reason != nullptr) {
            EXPECT_EQ(end.fault_bit, TEST_FAULT_WRONG_DIRECTION);
            EXPECT_EQ(stats_.stage[1].controls, 0U);  // at the first active step
        }
    }
}

// After 1 s of the active stage the run must have moved 16 counts since its start
// (not since the stage's start).
TEST_F(ControlLoopTest, NoMotionAfterOneSecondOfTheActiveStage)
{
    const struct {
        int8_t direction;
        int32_t logical;
        const char* reason;
    } cases[] = {
        {1, 15, "NO_MOTION_1S"}, {1, 16, "(goes on)"},    {-1, -15, "NO_MOTION_1S"},
        {-1, -16, "(goes on)"},  {-1, 0, "NO_MOTION_1S"},
    };
    for (const auto& c : cases) {
        Start(CONTROL_MODE_SPEED, c.direction, 1);
        ASSERT_EQ(Reason(Run(1, -c.logical)), "(goes on)");
        ASSERT_EQ(Reason(Run(249 + 5000)), "(goes on)");
        const RunEnd_t end = Run(1);
        EXPECT_EQ(Reason(end), c.reason) << c.direction << " " << c.logical;
        if (end.reason != nullptr) {
            EXPECT_EQ(end.fault_bit, TEST_FAULT_STALL);
            EXPECT_EQ(stats_.stage[1].controls, POSITION_MOTION_CHECK_CONTROLS);
        }
    }
}

TEST_F(ControlLoopTest, PathGuardSixtyDegreesBeyondTheMove)
{
    const int32_t guard = 32768 + POSITION_GUARD_MARGIN_COUNTS;  // A90
    Start(CONTROL_MODE_POSITION, 1, 90);
    EXPECT_EQ(loop_.lower_guard_counts, -POSITION_GUARD_MARGIN_COUNTS);
    EXPECT_EQ(loop_.upper_guard_counts, guard);
    // Forward at 37 counts a step (under the over-speed limit) to the guard's edge.
    ASSERT_EQ(Reason(Run(static_cast<uint32_t>(guard / 37), -37)), "(goes on)");
    ASSERT_EQ(Reason(Run(1, -(guard % 37))), "(goes on)");
    EXPECT_EQ(loop_.logical_position_counts, guard);
    ASSERT_EQ(Reason(Run(100)), "(goes on)");
    const RunEnd_t end = Run(1, -1);
    EXPECT_EQ(Reason(end), "POSITION_PATH_GUARD");
    EXPECT_EQ(end.fault_bit, TEST_FAULT_STALL);

    Start(CONTROL_MODE_POSITION, -1, 90);
    EXPECT_EQ(loop_.lower_guard_counts, -guard);
    EXPECT_EQ(loop_.upper_guard_counts, POSITION_GUARD_MARGIN_COUNTS);
}

// A one-degree step's target is exactly the dead band: a rotor that does not move
// settles on the 30th position update (step 1750, 0.35 s), well before the motion check.
TEST_F(ControlLoopTest, OneDegreeMoveSettlesWithoutMoving)
{
    Start(CONTROL_MODE_POSITION, 1, 1);
    EXPECT_EQ(stats_.target_position_counts, 364);
    ASSERT_EQ(Reason(Run(1749)), "(goes on)");
    EXPECT_EQ(stats_.settle_updates_max, 29U);
    const RunEnd_t end = Run(1);
    EXPECT_EQ(Reason(end), "DONE_SETTLED");
    EXPECT_EQ(end.success, 1U);
    EXPECT_EQ(end.fault_bit, 0U);
    EXPECT_EQ(stats_.settled, 1U);
    EXPECT_EQ(stats_.settle_control, 1499U);  // active steps completed
    EXPECT_EQ(stats_.settle_error_counts, 364);
    EXPECT_EQ(stats_.settle_position_counts, 0);
    EXPECT_EQ(stats_.control_samples, 1749U);  // the settling step adds no statistics
}

// One count away from the target leaves the dead band: the move is driven.
TEST_F(ControlLoopTest, OneCountOfDriftDrivesAOneDegreeMove)
{
    Start(CONTROL_MODE_POSITION, 1, 1);
    ASSERT_EQ(Reason(Run(1, 1)), "(goes on)");
    ASSERT_EQ(Reason(Run(299)), "(goes on)");  // first position update at step 300
    EXPECT_EQ(loop_.position_error_counts, 365);
    EXPECT_EQ(loop_.position_target_speed, POSITION_BRAKE_5DEG_RPM_X10);
    EXPECT_EQ(loop_.speed_ref_rpm_x10, POSITION_SPEED_ACCEL_SLEW_RPM_X10);
    EXPECT_EQ(loop_.iq_limit_counts, 41);
    EXPECT_GT(loop_.iq_ref_q8, 0);
}

TEST_F(ControlLoopTest, ActiveStageLengthEndsTheRun)
{
    Start(CONTROL_MODE_SPEED, 1, 10);
    ASSERT_EQ(Reason(Run(300, -1)), "(goes on)");
    RunEnd_t end = Run(50000);
    EXPECT_EQ(Reason(end), "SPEED_DURATION_DONE");
    EXPECT_EQ(end.success, 1U);
    EXPECT_EQ(stats_.control_samples, 50250U);
    EXPECT_EQ(stats_.stage[1].controls, SPEED_COMMAND_RUN_CONTROLS);

    Start(CONTROL_MODE_POSITION, 1, 30);
    EXPECT_EQ(loop_.position_timeout_controls, 25000U + 30U * 500U);
    ASSERT_EQ(Reason(Run(2, -50)), "(goes on)");
    end = Run(60000);
    EXPECT_EQ(Reason(end), "NO_SETTLE_DYNAMIC_TIMEOUT");
    EXPECT_EQ(end.fault_bit, TEST_FAULT_STALL);
    EXPECT_EQ(end.success, 0U);
    EXPECT_EQ(stats_.control_samples, 250U + 40000U);
    EXPECT_EQ(stats_.settle_updates_max, 0U);
}

// The settle rule: a move counts as settled once its position error is inside the band
// (|error| <= 364 counts, one output degree) and its measured speed is at most 2.0 motor
// rpm (a window sum of at most 5 counts in 50 steps) at 30 position updates in a row;
// either leaving restarts the count. Position updates come every 50 control steps from
// step 300 (the k-th, from 0, at step 300 + 50 k). An A1 move's rotor at rest sits at the
// band's edge (error 364): it settles at the 30th update, step 1750.
uint32_t PositionUpdateStep(uint32_t k)
{
    return 300U + 50U * k;
}

// The rotor at rest but for a disturbance at every `period`-th position update from
// the 10th: the streaks in between are period - 1 updates long. Past 1 s of the active
// stage (step 5251) a rotor that has not moved 16 counts ends the move NO_MOTION_1S.
TEST_F(ControlLoopTest, TheSettleCountRestartsWhenThePositionOrTheSpeedLeavesItsBand)
{
    const struct {
        const char* what;
        uint32_t period;
        int32_t burst;       // counts: 0 = one count out of the band for one step
        const char* reason;  // at the end
        uint32_t end_step;
        uint32_t settle_updates_max;
    } cases[] = {
        // One count outside the band (error 365) at the update's step alone.
        {"position out every 30th update", 30U, 0, "NO_MOTION_1S", 5251U, 29U},
        {"position out every 31st update", 31U, 0, "DONE_SETTLED", PositionUpdateStep(40U), 30U},
        // A burst toward the target, a count a step up to the update, then back a count
        // every 10 steps: 6 counts in the window (22 rpm_x10) is too fast, 5 (18) still.
        {"6 counts in the window every 30th update", 30U, 6, "NO_MOTION_1S", 5251U, 29U},
        {"6 counts in the window every 31st update", 31U, 6, "DONE_SETTLED",
         PositionUpdateStep(40U), 30U},
        {"5 counts in the window every 30th update", 30U, 5, "DONE_SETTLED",
         PositionUpdateStep(29U), 30U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(CONTROL_MODE_POSITION, 1, 1);
        const auto position = [&c](uint32_t step) -> int32_t {
            for (uint32_t k = 10U; k < 200U; k += c.period) {
                const int32_t from_update =
                    static_cast<int32_t>(step) - static_cast<int32_t>(PositionUpdateStep(k));
                if (c.burst == 0 && from_update == 0) {
                    return -1;
                }
                if (c.burst != 0 && from_update > -c.burst && from_update <= 0) {
                    return c.burst + from_update;
                }
                if (c.burst != 0 && from_update > 0 && from_update < 10 * c.burst) {
                    return c.burst - from_update / 10;
                }
            }
            return 0;
        };
        const RunEnd_t end = RunTo(6000U, position);
        EXPECT_EQ(Reason(end), c.reason);
        EXPECT_EQ(steps_, c.end_step);
        EXPECT_EQ(stats_.settle_updates_max, c.settle_updates_max);
        EXPECT_EQ(stats_.settled, std::string(c.reason) == "DONE_SETTLED" ? 1U : 0U);
    }
}

// A rotor that sweeps to and fro across the band at one count a step (183 rpm_x10) keeps
// its error inside the band for 2 s but never counts as still; once it stops, still
// inside the band, the move settles at the 30th still update.
TEST_F(ControlLoopTest, AMotorCrossingTheBandFastNeverSettlesUntilItStops)
{
    Start(CONTROL_MODE_POSITION, 1, 1);
    // Between 16 and 716 counts (the error between 348 and -352; past 1 s the motion
    // check wants 16 counts of travel).
    const auto sweep = [](uint32_t step) -> int32_t {
        const uint32_t phase = step % 1400U;
        return 16 + static_cast<int32_t>(phase < 700U ? phase : 1400U - phase);
    };
    const uint32_t stop = PositionUpdateStep(200U);  // 10300, at 516 counts
    ASSERT_EQ(Reason(RunTo(stop, sweep)), "(goes on)");
    EXPECT_EQ(stats_.settled, 0U);
    EXPECT_LE(stats_.settle_updates_max, 1U);
    const RunEnd_t end = RunTo(20000U, [&sweep, stop](uint32_t) { return sweep(stop); });
    EXPECT_EQ(Reason(end), "DONE_SETTLED");
    // The first update with a still window is the next one, 50 steps on.
    EXPECT_EQ(steps_, PositionUpdateStep(230U));
    EXPECT_EQ(stats_.settle_error_counts, 364 - 516);
}

}  // namespace
