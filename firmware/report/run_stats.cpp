/*
 * Condenses the control steps of a run into sums, extremes and counts, so the memory needed does
 * not grow with the run's length. SweepStage_Init has to prepare a stage before its first step,
 * because the extremes need special starting values. SweepStage_AddControl then takes one step at
 * a time and also passes the currents to the windows that the step's index falls into. No mean is
 * formed here; a reader divides a sum by its count.
 */
#include "report/run_stats.h"

// Indexed by stage, like sweep_target_controls below, so both lists must keep the same order.
const char* const sweep_stage_name[SWEEP_STAGE_COUNT] = {"ZERO_50MS",
                                                         "POSITION_ACTIVE_DYNAMIC_TIMEOUT"};
const uint32_t sweep_target_controls[SWEEP_STAGE_COUNT] = {SWEEP_ZERO_CONTROL_SAMPLES,
                                                           SWEEP_POSITION_CONTROL_SAMPLES};

namespace {

// The pair starts crossed so that any first value replaces it: after a single 5 both read 5.
// Starting at 0 would report a false minimum of 0 for data that is all positive.
void ResetExtremes(int32_t* minimum, int32_t* maximum)
{
    *minimum = INT32_MAX;
    *maximum = INT32_MIN;
}

// Both tests are made, so the first value sets both extremes.
void Accumulate(int64_t* sum, int32_t* minimum, int32_t* maximum, int32_t value)
{
    *sum += value;
    if (value < *minimum) {
        *minimum = value;
    }
    if (value > *maximum) {
        *maximum = value;
    }
}

}  // namespace

void SweepWindow_Init(SweepWindowStats_t* stats)
{
    *stats = SweepWindowStats_t{};
    // The extremes are set after the record is zeroed; the other way round they would be wiped to
    // 0.
    ResetExtremes(&stats->id_min, &stats->id_max);
    ResetExtremes(&stats->iq_min, &stats->iq_max);
    ResetExtremes(&stats->isum_min, &stats->isum_max);
}

void SweepWindow_Add(SweepWindowStats_t* stats, int32_t id, int32_t iq, int32_t isum)
{
    // One count serves all three sums, since each call adds exactly one value to each.
    ++stats->n;
    Accumulate(&stats->id_sum, &stats->id_min, &stats->id_max, id);
    Accumulate(&stats->iq_sum, &stats->iq_min, &stats->iq_max, iq);
    Accumulate(&stats->isum_sum, &stats->isum_min, &stats->isum_max, isum);
}

void SweepStage_Init(SweepStageStats_t* stage, const char* name, uint32_t controls,
                     uint16_t raw_start)
{
    *stage = SweepStageStats_t{};
    // Only the pointer is kept, so the text must outlive the record, as the literals in
    // sweep_stage_name do.
    stage->name = name;
    stage->target_controls = controls;
    stage->raw_start = raw_start;
    // With the end equal to the start, a stage that never runs shows no movement instead of a jump
    // to 0.
    stage->raw_end = raw_start;
    ResetExtremes(&stage->vd_min, &stage->vd_max);
    ResetExtremes(&stage->vq_min, &stage->vq_max);
    ResetExtremes(&stage->speed_ref_min, &stage->speed_ref_max);
    ResetExtremes(&stage->speed_measured_min, &stage->speed_measured_max);
    ResetExtremes(&stage->iq_ref_min, &stage->iq_ref_max);
    ResetExtremes(&stage->speed_p_min, &stage->speed_p_max);
    ResetExtremes(&stage->speed_i_min, &stage->speed_i_max);
    ResetExtremes(&stage->friction_ff_min, &stage->friction_ff_max);
    SweepWindow_Init(&stage->all);
    SweepWindow_Init(&stage->transient_0_2ms);
    SweepWindow_Init(&stage->early_2_20ms);
    SweepWindow_Init(&stage->steady_second_half);
}

void SweepStage_AddControl(SweepStageStats_t* stage, int32_t id, int32_t iq, int32_t isum,
                           int32_t vd_ticks, int32_t vq_ticks, uint8_t saturated,
                           int32_t speed_ref_rpm_x10, int32_t speed_measured_rpm_x10,
                           int32_t iq_ref_counts, int32_t speed_p_counts, int32_t speed_i_counts,
                           int32_t friction_ff_counts)
{
    // The number of steps already taken is this step's zero-based index, so the first step has
    // index 0.
    const uint32_t index = stage->controls;

    SweepWindow_Add(&stage->all, id, iq, isum);
    Accumulate(&stage->vd_sum, &stage->vd_min, &stage->vd_max, vd_ticks);
    Accumulate(&stage->vq_sum, &stage->vq_min, &stage->vq_max, vq_ticks);
    if (saturated != 0U) {
        ++stage->saturation_controls;
    }
    Accumulate(&stage->speed_ref_sum, &stage->speed_ref_min, &stage->speed_ref_max,
               speed_ref_rpm_x10);
    Accumulate(&stage->speed_measured_sum, &stage->speed_measured_min, &stage->speed_measured_max,
               speed_measured_rpm_x10);
    Accumulate(&stage->iq_ref_sum, &stage->iq_ref_min, &stage->iq_ref_max, iq_ref_counts);
    Accumulate(&stage->speed_p_sum, &stage->speed_p_min, &stage->speed_p_max, speed_p_counts);
    Accumulate(&stage->speed_i_sum, &stage->speed_i_min, &stage->speed_i_max, speed_i_counts);
    Accumulate(&stage->friction_ff_sum, &stage->friction_ff_min, &stage->friction_ff_max,
               friction_ff_counts);

    // Both limits are inclusive, and the else keeps a step from counting in the transient and the
    // early window at once.
    if (index <= SWEEP_TRANSIENT_LAST_CONTROL) {
        SweepWindow_Add(&stage->transient_0_2ms, id, iq, isum);
        // controls counts up from 0, so the trace holds exactly the first ten; the
        // bound only guards a record that was not prepared by SweepStage_Init.
        if (stage->trace_count < SWEEP_TRACE_SAMPLES) {
            stage->trace_iq[stage->trace_count] = iq;
            ++stage->trace_count;
        }
    } else if (index <= SWEEP_EARLY_LAST_CONTROL) {
        SweepWindow_Add(&stage->early_2_20ms, id, iq, isum);
    }
    // A separate test, not part of the chain above, so a step may count here and in an earlier
    // window. For a target of 1001 that passes the minimum, the half rounds down and the window
    // begins at index 500.
    if (stage->target_controls > SWEEP_STEADY_MIN_TARGET_CONTROLS &&
        index >= stage->target_controls / 2U) {
        SweepWindow_Add(&stage->steady_second_half, id, iq, isum);
    }

    // Raised last, because the window tests above need the index from before this step.
    ++stage->controls;
}
