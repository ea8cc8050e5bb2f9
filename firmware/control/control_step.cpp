/*
 * Runs one motor command as nested loops: phase currents and encoder readings go in, d and q
 * voltages in ticks come out. ControlLoop_Init comes first, then the set-up call for the mode.
 * ControlLoop_AddSample sums currents until an average is due; ControlLoop_Step then checks the
 * encoder, runs the speed update when its divider is full, with the position update inside it, and
 * ends with the current PI. ControlLoop_RecordStep logs what the step left in the loop, and
 * ControlLoop_AdvanceStage moves from the zero stage to the active one or ends the run.
 */
#include "control/control_step.h"

#include "control/friction_feedforward.h"
#include "control/iq_slew.h"
#include "control/position.h"
#include "control/speed_command.h"
#include "control/speed_pi.h"
#include "power/current_protection.h"
#include "vector/angle.h"
#include "vector/phase_current.h"
#include "vector/transforms.h"

namespace {

// Output rpm to motor rpm x 10: the gear ratio 8 times the x10 scale.
constexpr int32_t kOutputRpmToMotorRpmX10 = POSITION_GEAR_RATIO * 10;
// One current count in the q8 reference, which lets a slew step be a fraction of a count.
constexpr int32_t kQ8 = 256;

// Callers end the run on a non-null reason, so the text passed here must not be null.
RunEnd_t Failure(const char* reason, uint32_t fault_bit)
{
    return RunEnd_t{reason, fault_bit, 0U};
}

RunEnd_t Success(const char* reason)
{
    return RunEnd_t{reason, 0U, 1U};
}

void RaisePeak(int32_t* peak, int32_t current)
{
    const int32_t magnitude = AbsI32(current);
    if (magnitude > *peak) {
        *peak = magnitude;
    }
}

// Movement that lowers net_counts is positive here. With a target of 1000 and net_counts at -400,
// the position is 400 and the error 600.
void UpdatePosition(ControlLoop_t* loop, const SweepRunStats_t* stats)
{
    loop->logical_position_counts = -stats->net_counts;
    loop->position_error_counts = loop->target_position_counts - loop->logical_position_counts;
}

// Tells whether the target means braking: a stop, a reversal or a smaller magnitude. From a
// reference of 500, targets of 0, -100 and 300 give 1, and 600 gives 0. A start from a zero
// reference gives 0.
uint8_t AsksForLessSpeed(int32_t target_rpm_x10, int32_t reference_rpm_x10)
{
    if (target_rpm_x10 == 0) {
        return 1U;
    }
    if (reference_rpm_x10 != 0 && (target_rpm_x10 > 0) != (reference_rpm_x10 > 0)) {
        return 1U;
    }
    return (AbsI32(target_rpm_x10) < AbsI32(reference_rpm_x10)) ? 1U : 0U;
}

// The 100 Hz position update, every fifth speed update of a move: braking curve,
// reference slew, and the settle count that ends the move after 30 still updates.
RunEnd_t PositionUpdate(ControlLoop_t* loop, SweepRunStats_t* stats, const SweepStageStats_t* stage)
{
    loop->position_target_speed = Position_SpeedReferenceRpmX10(loop->position_error_counts);
    // Compared with the reference as it stood before this update's slew, which overwrites it
    // below.
    loop->braking_command = AsksForLessSpeed(loop->position_target_speed, loop->speed_ref_rpm_x10);
    loop->position_outer_divider = 0U;
    // Current built up while driving would otherwise keep pushing against the slowdown.
    if (loop->braking_command != 0U) {
        loop->speed_integral_q16 = 0;
    }
    loop->speed_ref_rpm_x10 =
        Position_SlewSpeedReference(loop->speed_ref_rpm_x10, loop->position_target_speed);

    // Both conditions must hold in the same update. Passing through the target at speed, or
    // standing still away from it, puts the count back to zero, so only an unbroken row of updates
    // settles the move.
    if (AbsI32(loop->position_error_counts) <= POSITION_DEADBAND_COUNTS &&
        AbsI32(loop->speed_measured_rpm_x10) <= POSITION_SETTLE_SPEED_RPM_X10) {
        ++loop->position_settle_updates;
        if (loop->position_settle_updates > stats->settle_updates_max) {
            stats->settle_updates_max = loop->position_settle_updates;
        }
    } else {
        loop->position_settle_updates = 0U;
    }
    if (loop->position_settle_updates >= POSITION_SETTLE_UPDATES) {
        stats->settled = 1U;
        stats->settle_control = stage->controls;
        stats->settle_position_counts = loop->logical_position_counts;
        stats->settle_error_counts = loop->position_error_counts;
        stats->settle_speed_rpm_x10 = loop->speed_measured_rpm_x10;
        return Success("DONE_SETTLED");
    }
    return CONTROL_RUN_GOES_ON;
}

// The 500 Hz speed update, every tenth control step through both stages.
RunEnd_t SpeedUpdate(ControlLoop_t* loop, SweepRunStats_t* stats, SweepStageStats_t* stage)
{
    // These report on a single update, so they are cleared first; otherwise an old event would be
    // counted again below.
    loop->speed_anti_windup = 0U;
    loop->speed_integral_limited = 0U;
    loop->startup_active = 0U;
    loop->release_reason = SPEED_RELEASE_NONE;
    loop->speed_loop_divider = 0U;

    loop->speed_measured_rpm_x10 = SpeedWindow_MeasuredRpmX10(loop->speed_window);
    // The position loop needs the error for this step's reading, so it is refreshed here as well
    // as later in the step.
    UpdatePosition(loop, stats);

    if (loop->stage_index == POSITION_STAGE_ZERO) {
        // The speed and position loops are held at zero while the current is.
        loop->speed_ref_rpm_x10 = 0;
        loop->position_outer_divider = 0U;
        loop->desired_iq_counts = 0;
        loop->speed_integral_q16 = 0;
        loop->speed_p_counts = 0;
        loop->speed_i_counts = 0;
        loop->friction_ff_counts = 0;
    } else {
        // A speed command keeps this limit; a position move replaces it below with one that
        // depends on the distance left.
        loop->iq_limit_counts = SPEED_IQ_NEAR_LIMIT_COUNTS;
        if (loop->control_mode == CONTROL_MODE_POSITION) {
            ++loop->position_outer_divider;
            // The divider is put back to zero inside PositionUpdate, not here.
            if (loop->position_outer_divider >= POSITION_OUTER_DIVIDER) {
                const RunEnd_t end = PositionUpdate(loop, stats, stage);
                if (end.reason != nullptr) {
                    return end;
                }
            }
            loop->iq_limit_counts = Position_IqLimitCounts(loop->position_error_counts);
        } else {
            // F75 gives 1 * 75 * 80 = 6000, that is 600.0 motor rpm; R20 gives -1600.
            loop->target_motor_rpm_x10 =
                loop->direction * loop->target_value * kOutputRpmToMotorRpmX10;
            loop->speed_ref_rpm_x10 =
                SpeedCommand_SlewReference(loop->speed_ref_rpm_x10, loop->target_motor_rpm_x10);
        }

        const int32_t speed_error_rpm_x10 = loop->speed_ref_rpm_x10 - loop->speed_measured_rpm_x10;
        // Uses the reference after this update's slew. The start-up state and its counters live in
        // the loop, so a boost can carry on from one update to the next.
        loop->friction_ff_counts = Speed_FrictionFeedforward(
            loop->stage_index, loop->speed_ref_rpm_x10, loop->speed_measured_rpm_x10,
            &loop->startup_state, &loop->startup_updates, &loop->startup_active,
            &loop->release_confirm_updates, &loop->release_reason);
        if (loop->startup_active != 0U) {
            ++stage->startup_boost_updates;
        }
        if (loop->release_confirm_updates > stage->startup_release_confirm_max) {
            stage->startup_release_confirm_max = loop->release_confirm_updates;
        }
        if (loop->release_reason == SPEED_RELEASE_BY_SPEED) {
            ++stage->startup_release_speed_events;
        } else if (loop->release_reason == SPEED_RELEASE_BY_TIMEOUT) {
            ++stage->startup_release_timeout_events;
        }

        // The PI gets the feedforward and the limit together, so both must be worked out before
        // this call.
        loop->desired_iq_counts =
            SpeedPi_Update(speed_error_rpm_x10, loop->friction_ff_counts, loop->iq_limit_counts,
                           &loop->speed_integral_q16, &loop->speed_p_counts, &loop->speed_i_counts,
                           &loop->speed_anti_windup, &loop->speed_integral_limited);
        if (loop->speed_anti_windup != 0U) {
            ++stage->speed_aw_updates;
        }
        if (loop->speed_integral_limited != 0U) {
            ++stage->speed_integral_limit_updates;
        }
    }

    // A zero reference keeps the run direction, so the slew knows which way is "up".
    int8_t slew_direction = loop->direction;
    if (loop->speed_ref_rpm_x10 > 0) {
        slew_direction = 1;
    } else if (loop->speed_ref_rpm_x10 < 0) {
        slew_direction = -1;
    }
    loop->iq_ref_q8 =
        Speed_SlewIqReferenceQ8(loop->iq_ref_q8, loop->desired_iq_counts, slew_direction);
    // Division rounds toward zero, so both directions are treated alike: 300 gives 1 count and
    // -300 gives -1.
    loop->iq_ref_counts = loop->iq_ref_q8 / kQ8;
    return CONTROL_RUN_GOES_ON;
}

// Active stage only: the rotor must not go the wrong way, must have moved after 1 s,
// and a move must stay inside its path guard.
RunEnd_t MotionChecks(const ControlLoop_t* loop, const SweepStageStats_t* stage)
{
    const int32_t position = loop->logical_position_counts;
    // Movement against the command is tolerated up to the threshold, so a small backward twitch at
    // the start does not end the run.
    if ((loop->direction > 0 && position < -VECTOR_DIRECTION_MIN_COUNTS) ||
        (loop->direction < 0 && position > VECTOR_DIRECTION_MIN_COUNTS)) {
        return Failure("WRONG_DIRECTION", TEST_FAULT_WRONG_DIRECTION);
    }
    // Counts the steps of the active stage alone; time spent in the zero stage does not use up the
    // allowance.
    if (stage->controls >= POSITION_MOTION_CHECK_CONTROLS &&
        AbsI32(position) < POSITION_MOTION_MIN_COUNTS) {
        return Failure("NO_MOTION_1S", TEST_FAULT_STALL);
    }
    // A speed run has no end position, so the guard does not apply to it.
    if (loop->control_mode == CONTROL_MODE_POSITION &&
        (position < loop->lower_guard_counts || position > loop->upper_guard_counts)) {
        return Failure("POSITION_PATH_GUARD", TEST_FAULT_STALL);
    }
    return CONTROL_RUN_GOES_ON;
}

// The actions are separate bits, so one step can raise several counters.
void CountPiActions(SweepStageStats_t* stage, uint8_t actions)
{
    if ((actions & PI_ACTION_ID_DEADBAND) != 0U) {
        ++stage->id_deadband_controls;
    }
    if ((actions & PI_ACTION_IQ_DEADBAND) != 0U) {
        ++stage->iq_deadband_controls;
    }
    if ((actions & PI_ACTION_ID_LEAK) != 0U) {
        ++stage->id_leak_controls;
    }
    if ((actions & PI_ACTION_IQ_LEAK) != 0U) {
        ++stage->iq_leak_controls;
    }
}

}  // namespace

// Clears all earlier loop state, the current PI's included. The speed window is only pointed to:
// it must outlive the loop, and its contents are not touched here.
void ControlLoop_Init(ControlLoop_t* loop, ControlMode_t control_mode, int8_t direction,
                      int32_t target_value, SpeedWindow_t* speed_window)
{
    *loop = ControlLoop_t{};
    loop->control_mode = control_mode;
    loop->direction = direction;
    loop->target_value = target_value;
    loop->speed_window = speed_window;
}

void ControlLoop_SetUpPosition(ControlLoop_t* loop, SweepRunStats_t* stats)
{
    loop->target_position_counts =
        loop->direction * Position_OutputDegreesToMotorCounts(loop->target_value);
    stats->target_position_counts = loop->target_position_counts;
    // The allowed path runs from the start at 0 to the target, widened by the margin at both ends.
    // For a target of -2000 the ends are -2000 and 0; for 2000 they are 0 and 2000.
    const int32_t low_end = (loop->target_position_counts < 0) ? loop->target_position_counts : 0;
    const int32_t high_end = (loop->target_position_counts > 0) ? loop->target_position_counts : 0;
    loop->lower_guard_counts = low_end - POSITION_GUARD_MARGIN_COUNTS;
    loop->upper_guard_counts = high_end + POSITION_GUARD_MARGIN_COUNTS;
    // The cast relies on target_value being positive; the sign of the move is held in direction.
    loop->position_timeout_controls =
        POSITION_TIMEOUT_BASE_CONTROLS +
        POSITION_TIMEOUT_PER_DEG_CONTROLS * static_cast<uint32_t>(loop->target_value);
}

void ControlLoop_SetUpSpeed(ControlLoop_t* loop, SweepRunStats_t* stats)
{
    stats->target_output_rpm = loop->direction * loop->target_value;
    loop->position_timeout_controls = SPEED_COMMAND_RUN_CONTROLS;
}

void ControlLoop_ClearAverage(ControlLoop_t* loop)
{
    loop->average_u_sum = 0;
    loop->average_v_sum = 0;
    loop->average_w_sum = 0;
    loop->average_count = 0U;
}

// Returns 1 when the average is full. ControlLoop_Step must then run before another sample is
// added, because it divides by CURRENT_AVERAGE_SAMPLES and not by average_count.
uint8_t ControlLoop_AddSample(ControlLoop_t* loop, SweepRunStats_t* stats, const CurrentRaw_t* raw,
                              const CurrentRaw_t* offset)
{
    const int32_t iu = Vector_PhaseCurrent(raw->u, offset->u);
    const int32_t iv = Vector_PhaseCurrent(raw->v, offset->v);
    const int32_t iw = Vector_PhaseCurrent(raw->w, offset->w);
    // Peaks are per sample, not averaged.
    RaisePeak(&stats->peak_u, iu);
    RaisePeak(&stats->peak_v, iv);
    RaisePeak(&stats->peak_w, iw);
    loop->average_u_sum += iu;
    loop->average_v_sum += iv;
    loop->average_w_sum += iw;
    ++loop->average_count;
    return (loop->average_count >= CURRENT_AVERAGE_SAMPLES) ? 1U : 0U;
}

// Needs a full average and, in raw_previous, the encoder reading that movement is measured from.
// If the returned reason is not null, command has not been written and must not be used.
RunEnd_t ControlLoop_Step(ControlLoop_t* loop, SweepRunStats_t* stats, uint8_t encoder_ok,
                          uint16_t encoder_raw, uint32_t sample_cycles, ControlCommand_t* command)
{
    SweepStageStats_t* stage = &stats->stage[loop->stage_index];
    const int32_t samples = static_cast<int32_t>(CURRENT_AVERAGE_SAMPLES);
    const int32_t iu = loop->average_u_sum / samples;
    const int32_t iv = loop->average_v_sum / samples;
    const int32_t iw = loop->average_w_sum / samples;
    // Cleared ahead of the early returns, so the sums are empty however the step ends.
    ControlLoop_ClearAverage(loop);

    if (encoder_ok == 0U) {
        ++stats->spi_errors;
        return Failure("SPI", TEST_FAULT_SPI);
    }
    const int32_t raw_delta = Vector_WrappedDelta(encoder_raw, stats->raw_previous);
    // Checked before the counts change, so a bad reading reaches neither the position nor the
    // reported end angle.
    if (AbsI32(raw_delta) > VECTOR_MAX_RAW_STEP) {
        return Failure("ENCODER_JUMP", TEST_FAULT_ENCODER_JUMP);
    }
    stats->net_counts += raw_delta;
    stats->raw_previous = encoder_raw;
    stats->raw_end = encoder_raw;
    // The first step of a stage only sets its starting point. Its raw_delta covers movement since
    // the reading before the stage began, so it goes into the run's total but not the stage's.
    if (stage->controls == 0U) {
        stage->raw_start = encoder_raw;
        stage->raw_end = encoder_raw;
        stage->first_control_cycle = sample_cycles;
    } else {
        stage->net_counts += raw_delta;
        stage->raw_end = encoder_raw;
    }
    stage->last_control_cycle = sample_cycles;

    // Fed and checked on each step, so over-speed ends the run without waiting for the next speed
    // update.
    SpeedWindow_Add(loop->speed_window, raw_delta);
    if (SpeedWindow_OverSpeed(loop->speed_window) != 0U) {
        return Failure("SPEED_LIMIT_700_MOTOR_RPM", SWEEP_FAULT_SPEED);
    }

    ++loop->speed_loop_divider;
    if (loop->speed_loop_divider >= SPEED_LOOP_DIVIDER) {
        const RunEnd_t end = SpeedUpdate(loop, stats, stage);
        if (end.reason != nullptr) {
            return end;
        }
    }

    // Most steps have no speed update, so the position is refreshed here for the motion checks to
    // see this step's reading.
    UpdatePosition(loop, stats);
    if (loop->stage_index == POSITION_STAGE_ACTIVE) {
        const RunEnd_t end = MotionChecks(loop, stage);
        if (end.reason != nullptr) {
            return end;
        }
    }

    const uint16_t electrical = Vector_ElectricalAngle(encoder_raw);
    Sweep_ParkFromPhase(iu, iv, iw, electrical, &loop->id, &loop->iq, &loop->isum);
    loop->vd_ticks = 0;
    loop->vq_ticks = 0;
    loop->saturated = 0U;
    // id and iq are new on each step, while the q reference holds its value until the next speed
    // update.
    const uint8_t actions = CurrentPi_Step(&loop->pi, loop->id, loop->iq, loop->iq_ref_counts,
                                           &loop->vd_ticks, &loop->vq_ticks, &loop->saturated);
    CountPiActions(stage, actions);

    // Passed on with the voltages, because they hold only in the frame of this angle.
    command->electrical = electrical;
    command->vd_ticks = loop->vd_ticks;
    command->vq_ticks = loop->vq_ticks;
    return CONTROL_RUN_GOES_ON;
}

// Call it after a step that goes on and before ControlLoop_AdvanceStage; once the stage index has
// moved, the step would be booked to the wrong stage.
void ControlLoop_RecordStep(ControlLoop_t* loop, SweepRunStats_t* stats)
{
    // The speed-loop values are the latest ones; they hold between speed updates.
    SweepStage_AddControl(&stats->stage[loop->stage_index], loop->id, loop->iq, loop->isum,
                          loop->vd_ticks, loop->vq_ticks, loop->saturated, loop->speed_ref_rpm_x10,
                          loop->speed_measured_rpm_x10, loop->iq_ref_counts, loop->speed_p_counts,
                          loop->speed_i_counts, loop->friction_ff_counts);
    ++stats->control_samples;
}

// Running out of steps means different things: the zero stage hands over to the active one, a
// speed run has done its time, and a move has failed, since one that settled has already ended in
// PositionUpdate.
RunEnd_t ControlLoop_AdvanceStage(ControlLoop_t* loop, SweepRunStats_t* stats)
{
    const SweepStageStats_t* stage = &stats->stage[loop->stage_index];
    if (stage->controls < stage->target_controls) {
        return CONTROL_RUN_GOES_ON;
    }
    if (loop->stage_index == POSITION_STAGE_ZERO) {
        // Only the index changes. The encoder total and the speed divider carry over, so the
        // position is still counted from the start of the run.
        loop->stage_index = POSITION_STAGE_ACTIVE;
        return CONTROL_RUN_GOES_ON;
    }
    if (loop->control_mode == CONTROL_MODE_SPEED) {
        return Success("SPEED_DURATION_DONE");
    }
    return Failure("NO_SETTLE_DYNAMIC_TIMEOUT", TEST_FAULT_STALL);
}
