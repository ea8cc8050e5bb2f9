#include "report/run_report.h"

#include <cstdio>

#include "control/friction_feedforward.h"
#include "control/position.h"
#include "power/current_protection.h"
#include "report/report_values.h"
#include "report/window_report.h"
#include "vector/phase_current.h"

namespace {

// A name or reason that was never set prints as empty text.
const char* Text(const char* text)
{
    return (text != nullptr) ? text : "";
}

// `n` must be the number of values in the sum. PrintStage can use the stage's control count for
// its sums because SweepStage_AddControl adds one value to each of them per step.
long Mean(int64_t sum, uint32_t n)
{
    return static_cast<long>(SweepWindow_Mean(sum, n));
}

// The count travels with the value because an extreme that never saw a sample still holds its
// INT32_MAX or INT32_MIN starting value, which the value alone does not reveal.
long Extreme(int32_t value, uint32_t n)
{
    return static_cast<long>(Sweep_PrintedExtreme(value, n));
}

// A pass wins over any flags. The stop flag is tested for equality, not as a bit, so an operator
// stop together with another fault reads ABORTED: by the key printed at the end of the report,
// 0x0040 gives STOPPED and 0x0041 gives ABORTED.
const char* ResultLabel(bool passed, uint32_t fault_flags)
{
    if (passed) {
        return "PASS";
    }
    return (fault_flags == TEST_FAULT_USER_STOP) ? "STOPPED" : "ABORTED";
}

// The target and the final error are shown twice, in motor counts and as output millidegrees: one
// motor turn of 16384 counts reads 45000 mdeg at the output.
void PrintPositionResult(const SweepRunStats_t* stats)
{
    printf(
        "POSITION RESULT: motor_target=%ld counts output_target=%ld mdeg motor_final=%ld "
        "counts motor_error=%ld counts output_error=%ld mdeg settled=%u settle_max=%lu/%u "
        "settle_control=%lu settle_motor_pos=%ld settle_motor_error=%ld "
        "settle_motor_speed_x10=%ld\r\n",
        static_cast<long>(stats->target_position_counts),
        static_cast<long>(Report_OutputMdeg(stats->target_position_counts)),
        static_cast<long>(stats->final_position_counts),
        static_cast<long>(stats->final_error_counts),
        static_cast<long>(Report_OutputMdeg(stats->final_error_counts)),
        static_cast<unsigned>(stats->settled),
        static_cast<unsigned long>(stats->settle_updates_max),
        static_cast<unsigned>(POSITION_SETTLE_UPDATES),
        static_cast<unsigned long>(stats->settle_control),
        static_cast<long>(stats->settle_position_counts),
        static_cast<long>(stats->settle_error_counts),
        static_cast<long>(stats->settle_speed_rpm_x10));
}

void PrintSpeedResult(const SweepRunStats_t* stats, int32_t raw_rpm_x10)
{
    // The average is in the sensor's sign (negative for a forward run), as on line 2.
    const int64_t target_motor_rpm =
        static_cast<int64_t>(stats->target_output_rpm) * POSITION_GEAR_RATIO;
    // The product above is formed in 64 bits so that it cannot overflow, and is narrowed only for
    // printing. The auto_off_ms figure is fixed text, not a value from the record.
    printf(
        "SPEED RESULT: target_output_rpm=%ld target_motor_rpm=%ld average_motor_rpm_x10=%ld "
        "auto_off_ms=10000\r\n",
        static_cast<long>(stats->target_output_rpm),
        static_cast<long>(static_cast<int32_t>(target_motor_rpm)), static_cast<long>(raw_rpm_x10));
}

// With one line per window a stage takes 13 lines, so two stages make up 26 of the report's 32; a
// line added here lengthens the report once per stage.
void PrintStage(uint32_t index, const SweepStageStats_t* s)
{
    const uint32_t n = s->controls;
    // The duration spans the gaps between steps, not the steps themselves: 201 steps at the
    // nominal spacing have 200 gaps of 33984 cycles, which gives 39981 us. With fewer than two
    // steps it is 0, and the average speed printed from it is then 0 as well.
    const uint32_t duration_us = Report_StageDurationUs(s);

    printf(
        "STEP %lu %s: controls=%lu/%lu duration=%lu us raw=%u->%u net=%ld "
        "average_rpm_x10=%ld\r\n",
        static_cast<unsigned long>(index), Text(s->name), static_cast<unsigned long>(n),
        static_cast<unsigned long>(s->target_controls), static_cast<unsigned long>(duration_us),
        static_cast<unsigned>(s->raw_start), static_cast<unsigned>(s->raw_end),
        static_cast<long>(s->net_counts),
        static_cast<long>(Report_RpmX10(s->net_counts, duration_us)));
    printf("  SPEED ref_rpm_x10=%ld[%ld,%ld] measured_rpm_x10=%ld[%ld,%ld]\r\n",
           Mean(s->speed_ref_sum, n), Extreme(s->speed_ref_min, n), Extreme(s->speed_ref_max, n),
           Mean(s->speed_measured_sum, n), Extreme(s->speed_measured_min, n),
           Extreme(s->speed_measured_max, n));
    // Kept in a variable because it is printed in two units; the mA figure is converted from this
    // whole-count mean, not from the sum.
    const int32_t iq_ref_mean = SweepWindow_Mean(s->iq_ref_sum, n);
    printf("  IQ_REF mean=%ld counts (%ld mA) range=[%ld,%ld] counts\r\n",
           static_cast<long>(iq_ref_mean), static_cast<long>(Vector_CountsToMilliamp(iq_ref_mean)),
           Extreme(s->iq_ref_min, n), Extreme(s->iq_ref_max, n));
    printf("  SPEED_PI P=%ld[%ld,%ld] I=%ld[%ld,%ld] counts; AW=%lu ILIMIT=%lu IRESET=%lu\r\n",
           Mean(s->speed_p_sum, n), Extreme(s->speed_p_min, n), Extreme(s->speed_p_max, n),
           Mean(s->speed_i_sum, n), Extreme(s->speed_i_min, n), Extreme(s->speed_i_max, n),
           static_cast<unsigned long>(s->speed_aw_updates),
           static_cast<unsigned long>(s->speed_integral_limit_updates),
           static_cast<unsigned long>(s->speed_integral_reset_updates));
    printf(
        "  FRICTION_FF mean=%ld range=[%ld,%ld] counts; START_BOOST=%lu/%u speed-loop "
        "updates\r\n",
        Mean(s->friction_ff_sum, n), Extreme(s->friction_ff_min, n), Extreme(s->friction_ff_max, n),
        static_cast<unsigned long>(s->startup_boost_updates),
        static_cast<unsigned>(SPEED_STARTUP_MAX_UPDATES));
    printf("  BOOST_RELEASE confirm_max=%lu/%u speed_events=%lu timeout_events=%lu\r\n",
           static_cast<unsigned long>(s->startup_release_confirm_max),
           static_cast<unsigned>(SPEED_STARTUP_RELEASE_CONFIRM_UPDATES),
           static_cast<unsigned long>(s->startup_release_speed_events),
           static_cast<unsigned long>(s->startup_release_timeout_events));
    // The window counts need not add up to the stage's controls: ALL holds every step, the next
    // two take separate parts of the start, and the steady window can overlap them or stay empty.
    Sweep_PrintWindow("  ALL", &s->all);
    Sweep_PrintWindow("  TRANSIENT_0_2MS", &s->transient_0_2ms);
    Sweep_PrintWindow("  EARLY_2_20MS", &s->early_2_20ms);
    Sweep_PrintWindow("  STEADY_SECOND_HALF", &s->steady_second_half);
    printf("  PI_OUT Vd_mean=%ld[%ld,%ld] Vq_mean=%ld[%ld,%ld] saturated=%lu/%lu\r\n",
           Mean(s->vd_sum, n), Extreme(s->vd_min, n), Extreme(s->vd_max, n), Mean(s->vq_sum, n),
           Extreme(s->vq_min, n), Extreme(s->vq_max, n),
           static_cast<unsigned long>(s->saturation_controls), static_cast<unsigned long>(n));
    printf("  PI_ACTION deadband Id=%lu Iq=%lu leak Id=%lu Iq=%lu\r\n",
           static_cast<unsigned long>(s->id_deadband_controls),
           static_cast<unsigned long>(s->iq_deadband_controls),
           static_cast<unsigned long>(s->id_leak_controls),
           static_cast<unsigned long>(s->iq_leak_controls));
    printf("  IQ_FIRST10:");
    // The trace holds at most ten entries, whatever a damaged count says.
    const uint32_t traced =
        (s->trace_count < SWEEP_TRACE_SAMPLES) ? s->trace_count : SWEEP_TRACE_SAMPLES;
    for (uint32_t i = 0U; i < traced; ++i) {
        printf(" %ld", static_cast<long>(s->trace_iq[i]));
    }
    // puts adds the newline itself, so this ends the line with the same CR LF as the printf lines.
    puts("\r");
}

}  // namespace

void RunReport_Print(int8_t direction, bool passed, bool pb12_high, const SweepRunStats_t* stats)
{
    const char* mode = (stats->control_mode == CONTROL_MODE_SPEED) ? "SPEED" : "POSITION";
    const int32_t raw_rpm_x10 = Report_RpmX10(stats->net_counts, stats->duration_us);
    printf(
        "%s LOOP ALL OFF: direction=%s reason=%s result=%s flags=0x%04lX PB12_NOW=%s "
        "BIF_LATCHED=%lu\r\n",
        mode, (direction > 0) ? "FORWARD" : "REVERSE", Text(stats->reason),
        ResultLabel(passed, stats->fault_flags), static_cast<unsigned long>(stats->fault_flags),
        pb12_high ? "HIGH" : "LOW", static_cast<unsigned long>((stats->fault_flags >> 1U) & 1U));
    printf(
        "%s LOOP LOG: adc=%lu control=%lu spi_errors=%lu timing_overruns=%lu raw_start=%u "
        "raw_end=%u raw_net=%ld raw_rpm_x10=%ld duration=%lu us\r\n",
        mode, static_cast<unsigned long>(stats->adc_samples),
        static_cast<unsigned long>(stats->control_samples),
        static_cast<unsigned long>(stats->spi_errors),
        static_cast<unsigned long>(stats->timing_overruns), static_cast<unsigned>(stats->raw_start),
        static_cast<unsigned>(stats->raw_end), static_cast<long>(stats->net_counts),
        static_cast<long>(raw_rpm_x10), static_cast<unsigned long>(stats->duration_us));
    if (stats->control_mode == CONTROL_MODE_POSITION) {
        PrintPositionResult(stats);
    } else {
        PrintSpeedResult(stats, raw_rpm_x10);
    }
    printf("CURRENT PEAK: U=%ld mA V=%ld mA W=%ld mA\r\n",
           static_cast<long>(Vector_CountsToMilliamp(stats->peak_u)),
           static_cast<long>(Vector_CountsToMilliamp(stats->peak_v)),
           static_cast<long>(Vector_CountsToMilliamp(stats->peak_w)));
    for (uint32_t i = 0U; i < SWEEP_STAGE_COUNT; ++i) {
        PrintStage(i, &stats->stage[i]);
    }
    printf("CURRENT PI FINAL INTEGRAL_Q8: Id=%ld Iq=%ld\r\n",
           static_cast<long>(stats->id_integral_q8_final),
           static_cast<long>(stats->iq_integral_q8_final));
    puts(
        "FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI "
        "0100=ENCODER 0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED\r");
}
