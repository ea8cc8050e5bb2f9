/*
 * Pins the position controller's conversion, speed, current and slew functions with exact tables
 * and one sweep. They share one scale, motor counts, with 131072 to an output turn, so the band
 * edges tested for speed and current are the counts that the degree table gives for 1, 5, 15, 45,
 * 90 and 180 degrees.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "control/position.h"

namespace {

TEST(PositionTest, OutputDegreesRoundToNearestMotorCount)
{
    const struct {
        int32_t degrees;
        int32_t counts;
    } cases[] = {
        {1, 364},    {5, 1820},    {15, 5461},    {45, 16384}, {60, 21845},
        {90, 32768}, {180, 65536}, {360, 131072}, {2, 728},    {3, 1092},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Position_OutputDegreesToMotorCounts(c.degrees), c.counts) << c.degrees << " deg";
    }
}

TEST(PositionTest, BrakingCurveBands)
{
    // An upper edge belongs to its own band: 1820 counts still gives 200, 1821 gives 500.
    // INT32_MIN has no positive counterpart, yet must land in the top band with its sign kept.
    const struct {
        int32_t error;
        int32_t speed;
    } cases[] = {
        {0, 0},           {364, 0},           {-364, 0},         {365, 200},    {-365, -200},
        {1820, 200},      {1821, 500},        {5461, 500},       {5462, 1200},  {16384, 1200},
        {16385, 2500},    {32768, 2500},      {32769, 4000},     {65536, 4000}, {65537, 6000},
        {-131072, -6000}, {INT32_MIN, -6000}, {INT32_MAX, 6000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Position_SpeedReferenceRpmX10(c.error), c.speed) << "error " << c.error;
    }
}

// The farther from the target, the faster it may go, and the same both ways.
TEST(PositionTest, BrakingCurveIsMonotoneInTheDistanceAndOdd)
{
    int32_t previous = 0;
    // The sweep runs past the last edge at 65536, so it ends on the speed limit.
    for (int32_t error = 0; error <= 200000; ++error) {
        const int32_t speed = Position_SpeedReferenceRpmX10(error);
        ASSERT_GE(speed, previous) << "error " << error;
        ASSERT_EQ(Position_SpeedReferenceRpmX10(-error), -speed) << "error " << error;
        previous = speed;
    }
    EXPECT_EQ(previous, POSITION_SPEED_LIMIT_RPM_X10);
}

TEST(PositionTest, CurrentLimitIsNearWithinFiveDegrees)
{
    EXPECT_EQ(Position_IqLimitCounts(0), 41);
    EXPECT_EQ(Position_IqLimitCounts(1820), 41);
    EXPECT_EQ(Position_IqLimitCounts(-1820), 41);
    EXPECT_EQ(Position_IqLimitCounts(1821), 82);
    EXPECT_EQ(Position_IqLimitCounts(-1821), 82);
    EXPECT_EQ(Position_IqLimitCounts(INT32_MIN), 82);
}

TEST(PositionTest, SpeedReferenceSlewsUpBySixtyAndDownByHundred)
{
    // A step away from zero is at most 60, one towards zero at most 100, and neither passes the
    // target. A reversal brakes first: -200 towards 500 gives -100.
    const struct {
        int32_t current, target, expected;
    } cases[] = {
        {0, 200, 60},    {60, 200, 120}, {200, 0, 100},   {-200, -500, -260}, {-200, 500, -100},
        {500, 200, 400}, {0, -200, -60}, {180, 200, 200}, {-50, 0, 0},        {0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Position_SlewSpeedReference(c.current, c.target), c.expected)
            << c.current << " -> " << c.target;
    }
}

}  // namespace
