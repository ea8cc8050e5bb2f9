// The records a powered run fills and the report prints: current windows, stage
// statistics and the whole run, with the tables that name and size the two stages.
#pragma once

#include <cstdint>

// A run has two stages: 250 control steps with zero current, then the commanded motion.
constexpr uint32_t POSITION_STAGE_ZERO = 0U;
constexpr uint32_t POSITION_STAGE_ACTIVE = 1U;
constexpr uint32_t SWEEP_STAGE_COUNT = 2U;

constexpr uint32_t SWEEP_ZERO_CONTROL_SAMPLES = 250U;  // 50 ms at 5 kHz
// Starting length of the active stage; every run replaces it with its own limit.
constexpr uint32_t SWEEP_POSITION_CONTROL_SAMPLES = 51000U;
constexpr uint32_t SWEEP_TRACE_SAMPLES = 10U;  // Iq values traced at the start of a stage

// Window boundaries in control steps of a stage: 0..9 is the first 2 ms, 10..99
// reaches 20 ms at 5 kHz.
constexpr uint32_t SWEEP_TRANSIENT_LAST_CONTROL = 9U;
constexpr uint32_t SWEEP_EARLY_LAST_CONTROL = 99U;
// A stage needs more steps than this for a second-half window of its own.
constexpr uint32_t SWEEP_STEADY_MIN_TARGET_CONTROLS = 10U;

extern const char* const sweep_stage_name[SWEEP_STAGE_COUNT];
extern const uint32_t sweep_target_controls[SWEEP_STAGE_COUNT];

// Id, Iq and Isum over one window of control steps. Extremes start at
// INT32_MAX / INT32_MIN so the first value sets both.
struct SweepWindowStats_t {
    uint32_t n;
    int64_t id_sum;
    int64_t iq_sum;
    int64_t isum_sum;
    int32_t id_min;
    int32_t id_max;
    int32_t iq_min;
    int32_t iq_max;
    int32_t isum_min;
    int32_t isum_max;
};

// One stage of a run.
struct SweepStageStats_t {
    const char* name;
    uint32_t target_controls;
    uint32_t controls;
    uint32_t first_control_cycle;
    uint32_t last_control_cycle;
    uint16_t raw_start;
    uint16_t raw_end;
    int32_t net_counts;
    SweepWindowStats_t all;
    SweepWindowStats_t transient_0_2ms;
    SweepWindowStats_t early_2_20ms;
    SweepWindowStats_t steady_second_half;
    int32_t trace_iq[SWEEP_TRACE_SAMPLES];
    uint32_t trace_count;
    int64_t vd_sum;
    int64_t vq_sum;
    int32_t vd_min;
    int32_t vd_max;
    int32_t vq_min;
    int32_t vq_max;
    uint32_t saturation_controls;
    uint32_t id_deadband_controls;
    uint32_t iq_deadband_controls;
    uint32_t id_leak_controls;
    uint32_t iq_leak_controls;
    int64_t speed_ref_sum;
    int64_t speed_measured_sum;
    int64_t iq_ref_sum;
    int64_t speed_p_sum;
    int64_t speed_i_sum;
    int64_t friction_ff_sum;
    int32_t speed_ref_min;
    int32_t speed_ref_max;
    int32_t speed_measured_min;
    int32_t speed_measured_max;
    int32_t iq_ref_min;
    int32_t iq_ref_max;
    int32_t speed_p_min;
    int32_t speed_p_max;
    int32_t speed_i_min;
    int32_t speed_i_max;
    int32_t friction_ff_min;
    int32_t friction_ff_max;
    uint32_t speed_aw_updates;
    uint32_t speed_integral_limit_updates;
    uint32_t speed_integral_reset_updates;  // printed as IRESET; nothing counts it yet
    uint32_t startup_boost_updates;
    uint32_t startup_release_confirm_max;
    uint32_t startup_release_speed_events;
    uint32_t startup_release_timeout_events;
};

// One whole run, cleared by every run at its start.
struct SweepRunStats_t {
    uint32_t adc_samples;
    uint32_t control_samples;
    uint32_t spi_errors;
    uint32_t timing_overruns;
    uint32_t fault_flags;
    uint16_t raw_start;
    uint16_t raw_previous;
    uint16_t raw_end;
    int32_t net_counts;
    int32_t peak_u;
    int32_t peak_v;
    int32_t peak_w;
    uint32_t duration_us;
    const char* reason;
    int32_t id_integral_q8_final;
    int32_t iq_integral_q8_final;
    int64_t speed_integral_q16_final;
    int32_t target_position_counts;
    int32_t final_position_counts;
    int32_t final_error_counts;
    uint32_t settle_updates_max;
    uint32_t settle_control;
    int32_t settle_position_counts;
    int32_t settle_error_counts;
    int32_t settle_speed_rpm_x10;
    uint8_t settled;
    uint8_t control_mode;
    int32_t target_output_rpm;
    SweepStageStats_t stage[SWEEP_STAGE_COUNT];
};

// Empties a window: zero count and sums, extremes at their starting values.
void SweepWindow_Init(SweepWindowStats_t* stats);

// Adds one control step to a window.
void SweepWindow_Add(SweepWindowStats_t* stats, int32_t id, int32_t iq, int32_t isum);

// Prepares one stage: cleared, named and sized, both readings at the run's start
// reading, every extreme and window at its starting value.
void SweepStage_Init(SweepStageStats_t* stage, const char* name, uint32_t controls,
                     uint16_t raw_start);

// Adds one completed control step to a stage: the whole-stage window, the PI output,
// the speed-loop values and, by the step's index in the stage, the transient (0..9,
// also traced), early (10..99) and steady-second-half windows.
void SweepStage_AddControl(SweepStageStats_t* stage, int32_t id, int32_t iq, int32_t isum,
                           int32_t vd_ticks, int32_t vq_ticks, uint8_t saturated,
                           int32_t speed_ref_rpm_x10, int32_t speed_measured_rpm_x10,
                           int32_t iq_ref_counts, int32_t speed_p_counts, int32_t speed_i_counts,
                           int32_t friction_ff_counts);
