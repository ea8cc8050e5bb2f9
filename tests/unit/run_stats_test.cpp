/*
 * Checks the accumulators behind the run report: a window with sums and extremes over Id, Iq and
 * Isum, and a stage that holds several such windows beside sums of its own. The tests build up
 * from a lone window to a fresh stage, then to the choice of window for a step, and last to the
 * stage's own fields. Init has to run before the first Add, because the empty state is not all
 * zeros: the extremes start at opposite ends of the integer range. ExpectEmpty pins that state for
 * both the window and the stage tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "report/run_stats.h"

namespace {

// Minimum at INT32_MAX and maximum at INT32_MIN mean that whatever value comes first replaces
// both, so Add needs no special case for it.
void ExpectEmpty(const SweepWindowStats_t& w, const char* what)
{
    EXPECT_EQ(w.n, 0U) << what;
    EXPECT_EQ(w.id_sum, 0) << what;
    EXPECT_EQ(w.iq_sum, 0) << what;
    EXPECT_EQ(w.isum_sum, 0) << what;
    EXPECT_EQ(w.id_min, INT32_MAX) << what;
    EXPECT_EQ(w.id_max, INT32_MIN) << what;
    EXPECT_EQ(w.iq_min, INT32_MAX) << what;
    EXPECT_EQ(w.iq_max, INT32_MIN) << what;
    EXPECT_EQ(w.isum_min, INT32_MAX) << what;
    EXPECT_EQ(w.isum_max, INT32_MIN) << what;
}

TEST(SweepWindowTest, StartsEmptyAndTheFirstValueSetsBothExtremes)
{
    SweepWindowStats_t w;
    // The garbage fill makes a field that Init forgets show up as 0x5A bytes instead of passing as
    // a lucky zero.
    std::memset(&w, 0x5A, sizeof(w));
    SweepWindow_Init(&w);
    ExpectEmpty(w, "fresh");

    // One distinct value per current also catches swapped arguments: -5 must land in Id, 7 in Iq
    // and 0 in Isum.
    SweepWindow_Add(&w, -5, 7, 0);
    EXPECT_EQ(w.n, 1U);
    EXPECT_EQ(w.id_sum, -5);
    EXPECT_EQ(w.id_min, -5);
    EXPECT_EQ(w.id_max, -5);
    EXPECT_EQ(w.iq_min, 7);
    EXPECT_EQ(w.iq_max, 7);
    EXPECT_EQ(w.isum_min, 0);
    EXPECT_EQ(w.isum_max, 0);

    // Two values of INT32_MAX take the Iq sum to 4294967301, which only a 64-bit sum can hold. Id
    // runs -5, 3, -9, so its sum is -11 and neither extreme is simply the last value.
    SweepWindow_Add(&w, 3, INT32_MAX, -2);
    SweepWindow_Add(&w, -9, INT32_MAX, 4);
    EXPECT_EQ(w.n, 3U);
    EXPECT_EQ(w.id_sum, -11);
    EXPECT_EQ(w.id_min, -9);
    EXPECT_EQ(w.id_max, 3);
    EXPECT_EQ(w.iq_sum, 7 + 2 * static_cast<int64_t>(INT32_MAX));  // sums do not wrap
    EXPECT_EQ(w.iq_max, INT32_MAX);
    EXPECT_EQ(w.isum_sum, 2);
    EXPECT_EQ(w.isum_min, -2);
    EXPECT_EQ(w.isum_max, 4);
}

TEST(SweepStageTest, InitClearsAnOldStageAndSetsTheStartingValues)
{
    SweepStageStats_t s;
    std::memset(&s, 0x5A, sizeof(s));
    // Name and target come from parallel tables under the same index. The raw reading 12345 has to
    // appear as both start and end, in line with a net movement of 0 before the first step.
    SweepStage_Init(&s, sweep_stage_name[0], sweep_target_controls[0], 12345);

    EXPECT_STREQ(s.name, "ZERO_50MS");
    EXPECT_EQ(s.target_controls, 250U);
    EXPECT_EQ(s.raw_start, 12345);
    EXPECT_EQ(s.raw_end, 12345);
    EXPECT_EQ(s.controls, 0U);
    EXPECT_EQ(s.first_control_cycle, 0U);
    EXPECT_EQ(s.last_control_cycle, 0U);
    EXPECT_EQ(s.net_counts, 0);
    EXPECT_EQ(s.trace_count, 0U);
    EXPECT_EQ(s.vd_sum, 0);
    EXPECT_EQ(s.friction_ff_sum, 0);
    EXPECT_EQ(s.saturation_controls, 0U);
    EXPECT_EQ(s.speed_integral_reset_updates, 0U);
    EXPECT_EQ(s.startup_release_timeout_events, 0U);
    // The stage's own extremes keep the same empty convention as those of its windows.
    for (const int32_t minimum : {s.vd_min, s.vq_min, s.speed_ref_min, s.speed_measured_min,
                                  s.iq_ref_min, s.speed_p_min, s.speed_i_min, s.friction_ff_min}) {
        EXPECT_EQ(minimum, INT32_MAX);
    }
    for (const int32_t maximum : {s.vd_max, s.vq_max, s.speed_ref_max, s.speed_measured_max,
                                  s.iq_ref_max, s.speed_p_max, s.speed_i_max, s.friction_ff_max}) {
        EXPECT_EQ(maximum, INT32_MIN);
    }
    ExpectEmpty(s.all, "all");
    ExpectEmpty(s.transient_0_2ms, "transient");
    ExpectEmpty(s.early_2_20ms, "early");
    ExpectEmpty(s.steady_second_half, "steady");

    // A second entry is checked so that the name and target tables stay aligned beyond index 0.
    EXPECT_STREQ(sweep_stage_name[1], "POSITION_ACTIVE_DYNAMIC_TIMEOUT");
    EXPECT_EQ(sweep_target_controls[1], 51000U);
}

// Adds `steps` control steps with Iq = the step's index and reports which windows
// saw which steps (a window's n and its Iq extremes give its span).
struct Span {
    uint32_t n;
    int32_t first;
    int32_t last;
};

// Iq carries the step index, so its minimum and maximum are the first and last step seen. With the
// count this also shows gaps: 90 steps from 10 to 99 leave none out. An empty window maps to
// zeros, so the table can write {0, 0, 0} instead of the starting extremes.
Span SpanOf(const SweepWindowStats_t& w)
{
    return (w.n == 0U) ? Span{0, 0, 0} : Span{w.n, w.iq_min, w.iq_max};
}

// Steps 0 to 9 go to the transient window, 10 to 99 to the early one, and those from target / 2 on
// to the steady one if the target is above 10. A step may count in two windows: with target 11 the
// steady window starts at 11 / 2 = 5, so steps 5 to 9 are in the transient window too.
TEST(SweepStageTest, StepsGoToTheirWindowsByIndex)
{
    const struct {
        // The halfway point follows the target, not the steps really run: 124 steps of a 250
        // target end at index 123, short of 125, and leave the steady window empty.
        uint32_t target, steps;
        Span transient, early, steady;
    } cases[] = {
        {250, 250, {10, 0, 9}, {90, 10, 99}, {125, 125, 249}},
        {10, 10, {10, 0, 9}, {0, 0, 0}, {0, 0, 0}},     // target not above 10: no steady window
        {11, 11, {10, 0, 9}, {1, 10, 10}, {6, 5, 10}},  // steady overlaps the transient
        {150, 150, {10, 0, 9}, {90, 10, 99}, {75, 75, 149}},  // and here the early window
        {250, 4, {4, 0, 3}, {0, 0, 0}, {0, 0, 0}},            // ended early
        {250, 124, {10, 0, 9}, {90, 10, 99}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SweepStageStats_t s;
        SweepStage_Init(&s, "T", c.target, 0);
        for (uint32_t i = 0; i < c.steps; ++i) {
            SweepStage_AddControl(&s, 1, static_cast<int32_t>(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        }
        const std::string what =
            "target " + std::to_string(c.target) + " steps " + std::to_string(c.steps);
        EXPECT_EQ(s.controls, c.steps) << what;
        EXPECT_EQ(s.all.n, c.steps) << what;
        // The windows are listed by pointer, so they are read in place, and the name tells in a
        // failure message which of the three was wrong.
        for (const auto& [window, expected, name] :
             {std::tuple{&s.transient_0_2ms, c.transient, "transient"},
              std::tuple{&s.early_2_20ms, c.early, "early"},
              std::tuple{&s.steady_second_half, c.steady, "steady"}}) {
            const Span got = SpanOf(*window);
            EXPECT_EQ(got.n, expected.n) << what << " " << name;
            EXPECT_EQ(got.first, expected.first) << what << " " << name;
            EXPECT_EQ(got.last, expected.last) << what << " " << name;
        }
        // The trace keeps Iq of the first ten steps at most and then stops growing; a stage that
        // ends after 4 steps has 4 entries.
        EXPECT_EQ(s.trace_count, std::min(c.steps, 10U)) << what;
        for (uint32_t i = 0; i < s.trace_count; ++i) {
            EXPECT_EQ(s.trace_iq[i], static_cast<int32_t>(i)) << what;
        }
    }
}

TEST(SweepStageTest, AddControlAccumulatesTheOutputsAndTheSpeedLoop)
{
    SweepStageStats_t s;
    SweepStage_Init(&s, "T", 250, 0);
    SweepStage_AddControl(&s, 4, -6, 1, -850, 300, 1, 200, -18, 41, 7, -3, 20);
    SweepStage_AddControl(&s, 2, -2, -1, 10, -20, 0, -100, 22, -5, -9, 5, -12);
    // The zeros leave the sums and extremes alone, since each field already has a value on either
    // side of zero. The flag 2 is the point: the flags 1, 0 and 2 must give a count of 2, not
    // their sum 3.
    SweepStage_AddControl(&s, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0);

    EXPECT_EQ(s.all.id_sum, 6);
    EXPECT_EQ(s.all.iq_sum, -8);
    EXPECT_EQ(s.all.isum_min, -1);
    EXPECT_EQ(s.saturation_controls, 2U);  // any nonzero flag counts
    const struct {
        const char* what;
        int64_t sum;
        int32_t minimum, maximum;
        int64_t expected_sum;
        int32_t expected_min, expected_max;
    } fields[] = {
        {"vd", s.vd_sum, s.vd_min, s.vd_max, -840, -850, 10},
        {"vq", s.vq_sum, s.vq_min, s.vq_max, 280, -20, 300},
        {"speed_ref", s.speed_ref_sum, s.speed_ref_min, s.speed_ref_max, 100, -100, 200},
        {"measured", s.speed_measured_sum, s.speed_measured_min, s.speed_measured_max, 4, -18, 22},
        {"iq_ref", s.iq_ref_sum, s.iq_ref_min, s.iq_ref_max, 36, -5, 41},
        {"p", s.speed_p_sum, s.speed_p_min, s.speed_p_max, -2, -9, 7},
        {"i", s.speed_i_sum, s.speed_i_min, s.speed_i_max, 2, -3, 5},
        {"ff", s.friction_ff_sum, s.friction_ff_min, s.friction_ff_max, 8, -12, 20},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.sum, f.expected_sum) << f.what;
        EXPECT_EQ(f.minimum, f.expected_min) << f.what;
        EXPECT_EQ(f.maximum, f.expected_max) << f.what;
    }
    // Nothing here counts PI actions or speed-update events: the run does.
    EXPECT_EQ(s.id_deadband_controls, 0U);
    EXPECT_EQ(s.speed_aw_updates, 0U);
}

}  // namespace
