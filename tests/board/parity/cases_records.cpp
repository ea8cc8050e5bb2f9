// Phase-current protection, the run statistics records, the report's derived values
// and the report text itself (captured from standard output).
#include <cstring>

#include "parity.h"
#include "power/current_protection.h"
#include "report/report_values.h"
#include "report/run_report.h"
#include "report/run_stats.h"
#include "report/window_report.h"

// Runs the functions under test on generated input and folds what they return, store or print into
// digests, so two builds can be compared by a few reported values. The digest helpers walk a
// record field by field in a fixed order; the fill helpers build run records that look finished
// without running the control loop. Each case method seeds its own generator, so its inputs repeat
// exactly and do not depend on the other cases. The order of draws and of digest calls is part of
// the result: one added, dropped or swapped changes the digests that follow from it.
void DigestText(Digest& d, const char* text)
{
    // A null text enters as the single byte 0xFF and an empty one as the single byte 0, so the two
    // stay distinct.
    if (text == nullptr) {
        d.U8(0xFFU);
        return;
    }
    d.Bytes(text, std::strlen(text));
    // The terminator marks where a text ends; without it \"AB\" then \"C\" would digest the same
    // as \"A\" then \"BC\".
    d.U8(0U);
}

// Feeds the members one at a time instead of the struct's memory, so padding bytes, whose content
// is undefined, stay out of the digest.
void DigestWindow(Digest& d, const SweepWindowStats_t& w)
{
    d.U32(w.n);
    d.I64(w.id_sum);
    d.I64(w.iq_sum);
    d.I64(w.isum_sum);
    d.I32(w.id_min);
    d.I32(w.id_max);
    d.I32(w.iq_min);
    d.I32(w.iq_max);
    d.I32(w.isum_min);
    d.I32(w.isum_max);
}

// Reads every member it lists whatever the step count, so the stage must have been initialised
// before. The name goes in as text because a pointer value would depend on where the linker placed
// the string.
void DigestStage(Digest& d, const SweepStageStats_t& s)
{
    DigestText(d, s.name);
    d.U32(s.target_controls);
    d.U32(s.controls);
    d.U32(s.first_control_cycle);
    d.U32(s.last_control_cycle);
    d.U16(s.raw_start);
    d.U16(s.raw_end);
    d.I32(s.net_counts);
    DigestWindow(d, s.all);
    DigestWindow(d, s.transient_0_2ms);
    DigestWindow(d, s.early_2_20ms);
    DigestWindow(d, s.steady_second_half);
    // Takes the whole trace array and not just the first trace_count entries, so a stray write
    // behind the used part shows up too.
    for (int32_t iq : s.trace_iq) {
        d.I32(iq);
    }
    d.U32(s.trace_count);
    d.I64(s.vd_sum);
    d.I64(s.vq_sum);
    const int32_t extremes[] = {s.vd_min,
                                s.vd_max,
                                s.vq_min,
                                s.vq_max,
                                s.speed_ref_min,
                                s.speed_ref_max,
                                s.speed_measured_min,
                                s.speed_measured_max,
                                s.iq_ref_min,
                                s.iq_ref_max,
                                s.speed_p_min,
                                s.speed_p_max,
                                s.speed_i_min,
                                s.speed_i_max,
                                s.friction_ff_min,
                                s.friction_ff_max};
    for (int32_t e : extremes) {
        d.I32(e);
    }
    const int64_t sums[] = {s.speed_ref_sum, s.speed_measured_sum, s.iq_ref_sum,
                            s.speed_p_sum,   s.speed_i_sum,        s.friction_ff_sum};
    for (int64_t sum : sums) {
        d.I64(sum);
    }
    const uint32_t counters[] = {s.saturation_controls,
                                 s.id_deadband_controls,
                                 s.iq_deadband_controls,
                                 s.id_leak_controls,
                                 s.iq_leak_controls,
                                 s.speed_aw_updates,
                                 s.speed_integral_limit_updates,
                                 s.speed_integral_reset_updates,
                                 s.startup_boost_updates,
                                 s.startup_release_confirm_max,
                                 s.startup_release_speed_events,
                                 s.startup_release_timeout_events};
    for (uint32_t c : counters) {
        d.U32(c);
    }
}

// Covers the run's own members and then every stage, including stages that were never started;
// those must at least be zeroed, as FillRun and SimulateRun do by assigning an empty record.
void DigestRun(Digest& d, const SweepRunStats_t& r)
{
    const uint32_t counts[] = {r.adc_samples,        r.control_samples, r.spi_errors,
                               r.timing_overruns,    r.fault_flags,     r.duration_us,
                               r.settle_updates_max, r.settle_control};
    for (uint32_t c : counts) {
        d.U32(c);
    }
    d.U16(r.raw_start);
    d.U16(r.raw_previous);
    d.U16(r.raw_end);
    const int32_t values[] = {r.net_counts,
                              r.peak_u,
                              r.peak_v,
                              r.peak_w,
                              r.id_integral_q8_final,
                              r.iq_integral_q8_final,
                              r.target_position_counts,
                              r.final_position_counts,
                              r.final_error_counts,
                              r.settle_position_counts,
                              r.settle_error_counts,
                              r.settle_speed_rpm_x10,
                              r.target_output_rpm};
    for (int32_t v : values) {
        d.I32(v);
    }
    d.I64(r.speed_integral_q16_final);
    DigestText(d, r.reason);
    d.U8(r.settled);
    d.U8(r.control_mode);
    for (const SweepStageStats_t& stage : r.stage) {
        DigestStage(d, stage);
    }
}

namespace {

// A reading as the 12-bit ADC delivers it.
uint16_t ClampRaw(int32_t value)
{
    // Saturates and does not wrap: -2295 becomes 0 and 5000 becomes 4095.
    return static_cast<uint16_t>(value < 0 ? 0 : (value > 4095 ? 4095 : value));
}

// Mixes small, medium and full-range values with plain zeros, a quarter each. The zero case takes
// one draw from the generator and the others go on to draw the value, so the selector also decides
// how far the sequence advances.
int32_t Value(Rng& rng)
{
    switch (rng.Next() % 4U) {
        case 0U:
            return rng.I32(-50, 50);
        case 1U:
            return rng.I32(-9000, 9000);
        case 2U:
            return rng.AnyI32();
        default:
            return 0;
    }
}

// A stage as a run leaves it: initialised, then a generated number of control steps
// with counters the run itself would raise.
void FillStage(Rng& rng, SweepStageStats_t* stage, uint32_t index, uint32_t target)
{
    SweepStage_Init(stage, sweep_stage_name[index], target, rng.U16() & 0x3FFFU);
    // One stage in four is short, 0 to 12 steps, so empty and barely started stages turn up
    // regularly; the rest have up to 400.
    const uint32_t steps =
        static_cast<uint32_t>(rng.Range(0, 3) == 0 ? rng.Range(0, 12) : rng.Range(0, 400));
    stage->first_control_cycle = static_cast<uint32_t>(rng.Next());
    // Starting both cycle stamps at the same value gives a stage without steps a span of zero.
    stage->last_control_cycle = stage->first_control_cycle;
    for (uint32_t step = 0U; step < steps; ++step) {
        // Drawn in order first: the order in which call arguments are evaluated differs
        // between the compilers.
        const int32_t v[12] = {rng.I32(-300, 300),   rng.I32(-300, 300),   rng.I32(-9, 9),
                               rng.I32(-850, 850),   rng.I32(-850, 850),   rng.I32(0, 1),
                               rng.I32(-6000, 6000), rng.I32(-7000, 7000), rng.I32(-82, 82),
                               rng.I32(-41, 41),     rng.I32(-30, 30),     rng.I32(-20, 20)};
        // The elements of a braced list are evaluated left to right, so v holds the same draws in
        // every build; passing the draws directly as arguments would lose that.
        SweepStage_AddControl(stage, v[0], v[1], v[2], v[3], v[4], static_cast<uint8_t>(v[5]), v[6],
                              v[7], v[8], v[9], v[10], v[11]);
        // Unsigned addition may pass the 32-bit limit, as a free-running counter does: 4294960000
        // plus 34000 gives 26704, and last minus first is still 34000.
        stage->last_control_cycle += static_cast<uint32_t>(rng.Range(33000, 35000));
        stage->net_counts += rng.I32(-64, 64);
    }
    stage->raw_end = static_cast<uint16_t>(rng.U16() & 0x3FFFU);
    // Range includes both its limits, so these counters can equal the number of steps but not
    // exceed it.
    stage->id_deadband_controls = static_cast<uint32_t>(rng.Range(0, steps));
    stage->iq_deadband_controls = static_cast<uint32_t>(rng.Range(0, steps));
    stage->id_leak_controls = static_cast<uint32_t>(rng.Range(0, steps));
    stage->iq_leak_controls = static_cast<uint32_t>(rng.Range(0, steps));
    // Integer division keeps these rarer than the step counters: 57 steps allow 0 to 5, and fewer
    // than 10 steps allow only 0.
    stage->speed_aw_updates = static_cast<uint32_t>(rng.Range(0, steps / 10U));
    stage->speed_integral_limit_updates = static_cast<uint32_t>(rng.Range(0, steps / 10U));
    stage->startup_boost_updates = static_cast<uint32_t>(rng.Range(0, 250));
    stage->startup_release_confirm_max = static_cast<uint32_t>(rng.Range(0, 25));
    stage->startup_release_speed_events = static_cast<uint32_t>(rng.Range(0, 1));
    stage->startup_release_timeout_events = static_cast<uint32_t>(rng.Range(0, 1));
}

// The null entry at the end is a real choice and stands for a run without a reason. FillRun
// indexes this list with the limits 0 and 8, which must follow when an entry is added or removed.
const char* const kReasons[] = {"INIT",         "DONE_SETTLED", "SPEED_DURATION_DONE",
                                "USER_STOP",    "CURRENT_BKIN", "NO_SETTLE_DYNAMIC_TIMEOUT",
                                "ENCODER_JUMP", "BAD_MODE",     nullptr};

// Overwrites the whole record first, so nothing of the previous run remains when the method
// returns early. Members are drawn independently, which also yields combinations a real run would
// not leave, such as a settled flag beside a fault reason.
void FillRun(Rng& rng, SweepRunStats_t* run)
{
    *run = SweepRunStats_t{};
    run->control_mode = static_cast<uint8_t>(rng.Range(0, 3));
    run->reason = kReasons[rng.Range(0, 8)];
    // About one record in ten stops here with only mode and reason set, so its stage names are
    // null and all its counts are zero.
    if (rng.Range(0, 9) == 0) {
        return;  // refused before its stages were initialised
    }
    run->adc_samples = static_cast<uint32_t>(rng.Next());
    run->control_samples = run->adc_samples / 4U;
    run->spi_errors = static_cast<uint32_t>(rng.Range(0, 1));
    run->timing_overruns = static_cast<uint32_t>(rng.Range(0, 3));
    // One record in four carries exactly one flag, 0x40; the others carry any mix of the low 13
    // bits, none included.
    run->fault_flags = static_cast<uint32_t>(rng.Range(0, 3) == 0 ? 0x40 : rng.Range(0, 0x1FFF));
    run->raw_start = static_cast<uint16_t>(rng.U16() & 0x3FFFU);
    run->raw_end = static_cast<uint16_t>(rng.U16() & 0x3FFFU);
    run->raw_previous = run->raw_end;
    run->net_counts = Value(rng);
    run->peak_u = rng.I32(0, 300);
    run->peak_v = rng.I32(0, 300);
    run->peak_w = Value(rng);
    // One run in five lasts 0 to 3 microseconds, which brings zero and near-zero durations to the
    // speed calculation of the report.
    run->duration_us = static_cast<uint32_t>(rng.Range(0, 4) == 0 ? rng.Range(0, 3) : rng.Next());
    run->id_integral_q8_final = rng.I32(-217600, 217600);
    run->iq_integral_q8_final = rng.I32(-217600, 217600);
    run->speed_integral_q16_final = rng.Range(-1966080, 1966080);
    run->target_position_counts = rng.I32(-131072, 131072);
    run->final_position_counts = Value(rng);
    // The error comes from a draw of its own and not from final_position_counts, so the two need
    // not agree. It stays within 262144 either way, twice the target's limit.
    run->final_error_counts = run->target_position_counts - rng.I32(-131072, 131072);
    run->settle_updates_max = static_cast<uint32_t>(rng.Range(0, 30));
    run->settle_control = static_cast<uint32_t>(rng.Range(0, 200000));
    run->settle_position_counts = rng.I32(-131072, 131072);
    run->settle_error_counts = rng.I32(-364, 364);
    run->settle_speed_rpm_x10 = rng.I32(-20, 20);
    run->settled = static_cast<uint8_t>(rng.Range(0, 1));
    run->target_output_rpm = rng.I32(-75, 75);
    FillStage(rng, &run->stage[0], 0U, SWEEP_ZERO_CONTROL_SAMPLES);
    // One target in four is 0 to 12, which the generated steps may reach or pass; 50000 is far
    // above the 400 steps FillStage can add, so such a stage ends early.
    FillStage(rng, &run->stage[1], 1U,
              static_cast<uint32_t>(rng.Range(0, 3) == 0 ? rng.Range(0, 12) : 50000));
    // Has to come after FillStage, which initialises the stage with its name from
    // sweep_stage_name.
    if (run->control_mode == 2U) {
        run->stage[1].name = "SPEED_ACTIVE_10000MS";
    }
}

}  // namespace

void Parity_Protection()
{
    Rng rng(0xFA17u);

    Digest abs_value;
    const int32_t abs_edges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    for (int32_t v : abs_edges) {
        abs_value.I32(AbsI32(v));
    }
    for (uint32_t i = 0U; i < 100000U; ++i) {
        abs_value.I32(AbsI32(rng.AnyI32()));
    }
    Parity_Report("AbsI32", 100006U, abs_value);

    // Sample streams around the two thresholds, the counters carried from sample to
    // sample as in a capture or a run.
    Digest faults;
    uint32_t samples = 0U;
    for (uint32_t stream = 0U; stream < 500U; ++stream) {
        current_offset = {static_cast<uint16_t>(rng.Range(1800, 2300)),
                          static_cast<uint16_t>(rng.Range(1800, 2300)),
                          static_cast<uint16_t>(rng.Range(0, 4095))};
        uint8_t over_u = 0U;
        uint8_t over_v = 0U;
        uint8_t over_w = 0U;
        for (uint32_t i = 0U; i < 400U; ++i) {
            const int32_t spread = (rng.Next() % 3U) == 0U ? 4095 : 215;
            CurrentRaw_t raw = {(ClampRaw(current_offset.u + rng.I32(-spread, spread))),
                                (ClampRaw(current_offset.v + rng.I32(-spread, spread))),
                                static_cast<uint16_t>(rng.U16())};
            faults.U32(CurrentFaults(&raw, &over_u, &over_v, &over_w));
            faults.U8(over_u);
            faults.U8(over_v);
            faults.U8(over_w);
            ++samples;
        }
    }
    Parity_Report("CurrentFaults", samples, faults);
}

void Parity_Records()
{
    Rng rng(0x5747u);

    Digest windows;
    uint32_t window_adds = 0U;
    for (uint32_t w = 0U; w < 300U; ++w) {
        SweepWindowStats_t window;
        // The window is declared without a value, so the digest before the first add proves the
        // starting values that SweepWindow_Init sets.
        SweepWindow_Init(&window);
        DigestWindow(windows, window);
        const auto adds = static_cast<uint32_t>(rng.Range(0, 500));
        for (uint32_t i = 0U; i < adds; ++i) {
            const int32_t v[3] = {Value(rng), Value(rng), Value(rng)};
            SweepWindow_Add(&window, v[0], v[1], v[2]);
            ++window_adds;
        }
        DigestWindow(windows, window);
    }
    Parity_Report("SweepWindow_Init/Add", window_adds, windows);

    // Stages of every length class: the windows, the trace and the steady half follow
    // the step index and the target.
    Digest stages;
    uint32_t stage_steps = 0U;
    // The ten targets are each used four times. Since t % 2 follows the parity of t % 10, a given
    // target always comes with the same stage name.
    const uint32_t targets[] = {0U, 1U, 9U, 10U, 11U, 12U, 100U, 150U, 250U, 50000U};
    for (uint32_t t = 0U; t < 40U; ++t) {
        SweepStageStats_t stage;
        const uint32_t target = targets[t % 10U];
        SweepStage_Init(&stage, sweep_stage_name[t % 2U], target, rng.U16());
        DigestStage(stages, stage);
        // Goes three steps past a small target, so the steps after its end are covered as well:
        // target 10 gets 13 steps and target 0 gets 3. A target above 300 is cut to 300 steps and
        // stays unfinished.
        const uint32_t steps = (target > 300U) ? 300U : target + 3U;
        for (uint32_t i = 0U; i < steps; ++i) {
            // The sixth value may be 2, so the flag is also tried with a non-zero value other than
            // 1.
            const int32_t v[12] = {Value(rng), Value(rng),    Value(rng), Value(rng),
                                   Value(rng), rng.I32(0, 2), Value(rng), Value(rng),
                                   Value(rng), Value(rng),    Value(rng), Value(rng)};
            SweepStage_AddControl(&stage, v[0], v[1], v[2], v[3], v[4], static_cast<uint8_t>(v[5]),
                                  v[6], v[7], v[8], v[9], v[10], v[11]);
            ++stage_steps;
        }
        DigestStage(stages, stage);
    }
    // The constant tables are digested too, so a changed name or target shows even where no
    // generated stage uses it.
    for (uint32_t i = 0U; i < SWEEP_STAGE_COUNT; ++i) {
        DigestText(stages, sweep_stage_name[i]);
        stages.U32(sweep_target_controls[i]);
    }
    Parity_Report("SweepStage_Init/AddControl", stage_steps, stages);

    Digest values;
    uint32_t value_cases = 0U;
    for (uint32_t i = 0U; i < 100000U; ++i) {
        // Every seventh duration is 0 to 3, since a full-range draw would almost never hit zero.
        const uint32_t duration = (i % 7U) == 0U ? static_cast<uint32_t>(rng.Range(0, 3))
                                                 : static_cast<uint32_t>(rng.Next());
        values.I32(Report_RpmX10(rng.AnyI32(), duration));
        // Drawn into a local first because the next call draws its duration as well, and two draws
        // in one argument list have no fixed order.
        const int32_t net = rng.I32(-20000, 20000);
        values.I32(Report_RpmX10(net, static_cast<uint32_t>(rng.Range(1, 20000000))));
        values.I32(Report_OutputMdeg(rng.AnyI32()));
        values.I32(Report_OutputMdeg(rng.I32(-140000, 140000)));
        const auto n = static_cast<uint32_t>((i % 5U) == 0U ? rng.Range(0, 3) : rng.Next());
        values.I32(SweepWindow_Mean(static_cast<int64_t>(rng.Next()), n));
        const int64_t sum = rng.Range(-100000, 100000);
        values.I32(SweepWindow_Mean(sum, static_cast<uint32_t>(rng.Range(0, 50))));
        const int32_t extreme = rng.AnyI32();
        values.I32(Sweep_PrintedExtreme(extreme, static_cast<uint32_t>(rng.Range(0, 2))));
        // Must equal the number of values digested in one pass of this loop.
        value_cases += 7U;
    }
    for (uint32_t i = 0U; i < 20000U; ++i) {
        SweepStageStats_t stage{};
        stage.controls = static_cast<uint32_t>(rng.Range(0, 3));
        stage.first_control_cycle = static_cast<uint32_t>(rng.Next());
        // Drawn independently of the first stamp, so it is the smaller one in about half the
        // cases, as after a counter overflow.
        stage.last_control_cycle = static_cast<uint32_t>(rng.Next());
        values.U32(Report_StageDurationUs(&stage));
        ++value_cases;
    }
    Parity_Report("Report values", value_cases, values);
}

void Parity_Report()
{
    Rng rng(0x4E90u);

    // Window lines, including empty windows and extremes at their starting values.
    Digest window_lines;
    for (uint32_t w = 0U; w < 500U; ++w) {
        SweepWindowStats_t window;
        SweepWindow_Init(&window);
        const auto adds = static_cast<uint32_t>(rng.Range(0, 3) == 0 ? 0 : rng.Range(1, 40));
        for (uint32_t i = 0U; i < adds; ++i) {
            const int32_t v[3] = {Value(rng), Value(rng), Value(rng)};
            SweepWindow_Add(&window, v[0], v[1], v[2]);
        }
        Capture_Begin();
        Sweep_PrintWindow("  ALL", &window);
        size_t size = 0U;
        const char* text = Capture_End(&size);
        window_lines.Bytes(text, size);
        if (w < 2U) {
            Parity_PrintText(text, size);
        }
    }
    Parity_Report("Sweep_PrintWindow", 500U, window_lines);

    // Whole reports of generated run records; the first few are printed in full.
    Digest reports;
    static SweepRunStats_t run;
    for (uint32_t r = 0U; r < 300U; ++r) {
        FillRun(rng, &run);
        const auto direction = static_cast<int8_t>(rng.Range(-2, 2));
        const bool pb12_high = rng.Range(0, 1) != 0;
        // One run in four passed.
        const bool passed = rng.Range(0, 3) == 0;
        Capture_Begin();
        RunReport_Print(direction, passed, pb12_high, &run);
        size_t size = 0U;
        const char* text = Capture_End(&size);
        reports.Bytes(text, size);
        if (r < 3U) {
            Parity_PrintText(text, size);
        }
    }
    Parity_Report("Control_PrintStats", 300U, reports);
}
