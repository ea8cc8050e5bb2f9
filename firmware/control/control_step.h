// The control cascade of a run, fed one ADC sample per PWM period: phase currents and
// their peaks, 4-sample averaging into a 5 kHz control step (angle, speed window and
// over-speed trip, the 500 Hz speed update with the 100 Hz position update, motion
// checks, Park transform, current PI), the stage statistics and the stage progression.
//
// Board-free: the caller reads the angle sensor and writes the compare values, in the
// order of a step: ControlLoop_AddSample says a step is due, the caller reads the
// angle, ControlLoop_Step computes the voltage command (or ends the run), the caller
// writes it, ControlLoop_RecordStep adds the step to the statistics and
// ControlLoop_AdvanceStage moves the run on.
#pragma once

#include <cstdint>

#include "control/current_pi.h"
#include "control/speed_window.h"
#include "oryx_types.h"
#include "report/run_stats.h"

constexpr uint32_t CURRENT_AVERAGE_SAMPLES = 4U;  // samples per control step
constexpr uint32_t SPEED_LOOP_DIVIDER = 10U;      // control steps per speed update: 500 Hz
// Largest angle change per control step: 64 counts in 200 us, about 1170 motor rpm.
constexpr int32_t VECTOR_MAX_RAW_STEP = 64;
constexpr int32_t VECTOR_DIRECTION_MIN_COUNTS = 64;  // backward travel that is wrong direction
// The motion check: at least 16 counts of travel once the active stage has run 1 s.
constexpr uint32_t POSITION_MOTION_CHECK_CONTROLS = 5000U;
constexpr int32_t POSITION_MOTION_MIN_COUNTS = 16;

// How a run ends; reason is null while it goes on.
struct RunEnd_t {
    const char* reason;
    uint32_t fault_bit;  // ORed into the record's fault flags
    uint8_t success;     // 1 only for a settled move or a completed speed run
};
// The end of a step or a check after which the run goes on.
constexpr RunEnd_t CONTROL_RUN_GOES_ON = {nullptr, 0U, 0U};

// The voltage command of one control step, for the compare registers.
struct ControlCommand_t {
    uint16_t electrical;
    int16_t vd_ticks;
    int16_t vq_ticks;
};

// The working variables of one run, all zero at its start.
struct ControlLoop_t {
    ControlMode_t control_mode;
    int8_t direction;
    int32_t target_value;  // output degrees or output rpm
    uint32_t stage_index;

    CurrentPiState_t pi;

    // Averaging of the samples of one control period.
    int32_t average_u_sum;
    int32_t average_v_sum;
    int32_t average_w_sum;
    uint32_t average_count;

    SpeedWindow_t* speed_window;  // the run supervisor's window, cleared at run start
    uint32_t speed_loop_divider;

    // Speed loop.
    int32_t speed_ref_rpm_x10;
    int32_t speed_measured_rpm_x10;
    int64_t speed_integral_q16;
    int32_t speed_p_counts;
    int32_t speed_i_counts;
    int32_t friction_ff_counts;
    int32_t desired_iq_counts;
    int32_t iq_ref_q8;
    int32_t iq_ref_counts;
    int32_t target_motor_rpm_x10;
    uint8_t startup_state;
    uint32_t startup_updates;
    uint32_t release_confirm_updates;
    uint8_t speed_anti_windup;
    uint8_t speed_integral_limited;
    uint8_t startup_active;
    uint8_t release_reason;

    // Position loop.
    int32_t target_position_counts;
    int32_t lower_guard_counts;
    int32_t upper_guard_counts;
    uint32_t position_timeout_controls;
    int32_t logical_position_counts;
    int32_t position_error_counts;
    uint32_t position_outer_divider;
    int32_t position_target_speed;
    uint8_t braking_command;
    uint32_t position_settle_updates;
    int32_t iq_limit_counts;

    // The latest control step, kept for its statistics.
    int32_t id;
    int32_t iq;
    int32_t isum;
    int16_t vd_ticks;
    int16_t vq_ticks;
    uint8_t saturated;
};

// A fresh run: every variable zero, the arguments stored, the window attached.
void ControlLoop_Init(ControlLoop_t* loop, ControlMode_t control_mode, int8_t direction,
                      int32_t target_value, SpeedWindow_t* speed_window);

// Position set-up of a valid step (1..360 output degrees): target, path-guard window
// (60 output degrees beyond either end of the move) and the active stage's length,
// 25000 + 500 per degree control steps; the record gets the target.
void ControlLoop_SetUpPosition(ControlLoop_t* loop, SweepRunStats_t* stats);

// Speed set-up of a valid command (1..75 output rpm): the record's signed output
// speed; the active stage lasts 50000 control steps (10 s).
void ControlLoop_SetUpSpeed(ControlLoop_t* loop, SweepRunStats_t* stats);

// Empties the averaging, so the first control step after the first PWM update
// averages the four samples from that one on.
void ControlLoop_ClearAverage(ControlLoop_t* loop);

// One sample: phase currents against the zero offsets, the record's per-sample peaks,
// the averaging sums. Returns 1 when a control step is due (the fourth sample).
uint8_t ControlLoop_AddSample(ControlLoop_t* loop, SweepRunStats_t* stats, const CurrentRaw_t* raw,
                              const CurrentRaw_t* offset);

// One control step on the angle reading the caller took (encoder_ok = 0: the reading
// failed) at sample_cycles. Either ends the run (the result names the end; no command,
// no statistics for this step) or writes the step's voltage command.
RunEnd_t ControlLoop_Step(ControlLoop_t* loop, SweepRunStats_t* stats, uint8_t encoder_ok,
                          uint16_t encoder_raw, uint32_t sample_cycles, ControlCommand_t* command);

// After the command of a completed step is written: the stage statistics and the
// record's control-step count.
void ControlLoop_RecordStep(ControlLoop_t* loop, SweepRunStats_t* stats);

// After every completed step: on to the active stage when the zero-current stage is
// done; the end of the run when the active stage is (a completed speed run, or a move
// that has not settled in time).
RunEnd_t ControlLoop_AdvanceStage(ControlLoop_t* loop, SweepRunStats_t* stats);
