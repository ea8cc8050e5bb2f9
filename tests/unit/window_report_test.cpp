/*
 * Checks how raw totals become printed numbers: means, speed, output angle and stage duration,
 * then the text line of a window. The conversions use integers and truncate toward zero, and where
 * there is nothing to divide by they return 0. The line tests fill a window, capture standard
 * output and compare the whole text, line ending included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/report_values.h"
#include "report/window_report.h"
#include "stdout_capture.h"

namespace {

TEST(ReportValuesTest, MeanTruncatesTowardZeroAndIsZeroOverNothing)
{
    EXPECT_EQ(SweepWindow_Mean(-7, 2), -3);
    EXPECT_EQ(SweepWindow_Mean(7, 2), 3);
    EXPECT_EQ(SweepWindow_Mean(5, 0), 0);
    EXPECT_EQ(SweepWindow_Mean(-10250, 250), -41);
    // The sum is beyond 32 bits although its mean fits, so narrowing before the division would
    // fail here.
    EXPECT_EQ(SweepWindow_Mean(3 * static_cast<int64_t>(INT32_MAX), 3), INT32_MAX);
}

// A turn is 16384 counts and the result is in tenths of rpm, so one turn in 60 s gives 10. A
// duration of 0 gives 0 instead of a division by zero.
TEST(ReportValuesTest, RpmHasTheSensorSignAndTruncates)
{
    const struct {
        int32_t net;
        uint32_t duration_us;
        int32_t rpm_x10;
    } cases[] = {
        {-16384, 1000000, -600},  // one motor turn forward in a second
        {-1, 3, -12207},         {1, 3, 12207},         {12345, 0, 0},
        {16384, 60000000, 10},   {100, 4294967295U, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Report_RpmX10(c.net, c.duration_us), c.rpm_x10)
            << c.net << " counts in " << c.duration_us << " us";
    }
}

// 131072 counts make 360 degrees of output, which is eight motor turns of 16384. 364 counts are
// 999.8 millidegrees, cut to 999.
TEST(ReportValuesTest, OutputMillidegreesTruncateTowardZero)
{
    const struct {
        int32_t counts, mdeg;
    } cases[] = {
        {364, 999}, {-364, -999}, {-1, -2}, {1, 2}, {0, 0}, {32768, 90000}, {131072, 360000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Report_OutputMdeg(c.counts), c.mdeg) << c.counts << " counts";
    }
}

// From 4294967000 it is 296 cycles to the wrap and 33704 after it, 34000 in all, or 200 us at 170
// cycles each. A single step has no interval, so it gives 0.
TEST(ReportValuesTest, StageDurationNeedsTwoStepsAndSurvivesTheCounterWrap)
{
    SweepStageStats_t s{};
    s.first_control_cycle = 4294967000U;
    s.last_control_cycle = 33704U;  // 34000 cycles later, across the wrap
    s.controls = 1;
    EXPECT_EQ(Report_StageDurationUs(&s), 0U);
    s.controls = 2;
    EXPECT_EQ(Report_StageDurationUs(&s), 200U);
}

// A 41 s time-out stage spans more than one turn of the cycle counter (25.3 s).
TEST(ReportValuesTest, StageDurationCountsWholeTurnsOfTheCycleCounter)
{
    SweepStageStats_t s{};
    s.controls = 200001U;  // 40 s of control steps after the first
    s.first_control_cycle = 1000U;
    // 200000 intervals take 6796800000 cycles, more than 2^32, and the cast drops that whole turn.
    // Only the number of control steps can tell that it happened.
    s.last_control_cycle = static_cast<uint32_t>(1000ULL + 200000ULL * 33984ULL);
    EXPECT_EQ(Report_StageDurationUs(&s), 39981176U);  // 200000 x 33984 / 170
    s.controls = 125001U;                              // 25 s: just under one turn
    // 4248000000 cycles stay just below 2^32, so here the estimate from the step count must not
    // add a turn.
    s.last_control_cycle = static_cast<uint32_t>(1000ULL + 125000ULL * 33984ULL);
    EXPECT_EQ(Report_StageDurationUs(&s), 24988235U);
}

TEST(WindowLineTest, EmptyWindowPrintsZerosNotItsStartingExtremes)
{
    SweepWindowStats_t w;
    SweepWindow_Init(&w);
    StdoutCapture out;
    Sweep_PrintWindow("  ALL", &w);
    EXPECT_EQ(out.Text(), "  ALL n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n");
}

TEST(WindowLineTest, MeansAndExtremesOfAFilledWindow)
{
    SweepWindowStats_t w;
    SweepWindow_Init(&w);
    SweepWindow_Add(&w, -3, 40, 1);
    SweepWindow_Add(&w, 0, 43, -2);
    // INT32_MIN is written as a subtraction because 2147483648 alone does not fit in an int. The
    // means are -7 / 3 = -2 for Id and -1 / 3 = 0 for Isum.
    SweepWindow_Add(&w, -4, -2147483647 - 1, 0);
    StdoutCapture out;
    Sweep_PrintWindow("  STEADY_SECOND_HALF", &w);
    EXPECT_EQ(out.Text(),
              "  STEADY_SECOND_HALF n=3 Id=-2[-4,0] Iq=-715827855[-2147483648,43] "
              "Isum=0[-2,1]\r\n");
}

}  // namespace
