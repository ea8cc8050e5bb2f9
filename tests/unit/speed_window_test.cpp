/*
 * Checks the sliding sum of the last 50 angle steps and the two results taken from it, measured
 * speed and the over-speed trip. Both stay at zero until the window is full, so the tests either
 * fill it through WindowWithSum or watch it fill. A positive sum means a negative speed.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "control/speed_window.h"

namespace {

// A full window whose sum is `sum`: 49 entries of `step` and one remainder (each
// within the +/-64 of a control step).
SpeedWindow_t WindowWithSum(int32_t sum)
{
    SpeedWindow_t window;
    SpeedWindow_Clear(&window);
    // Division truncates, so the last entry takes up the rest: 1910 gives 49 entries of 38 and one
    // of 48.
    const int32_t step = sum / 50;
    for (int i = 0; i < 49; ++i) {
        SpeedWindow_Add(&window, step);
    }
    SpeedWindow_Add(&window, sum - 49 * step);
    return window;
}

// One unit of the sum is worth about -3.67 in tenths of rpm, truncated toward zero, so 1 gives -3.
// The trip lies between magnitudes 1909 and 1910 and is the same in both directions.
TEST(SpeedWindowTest, MeasuredSpeedAndOverSpeedOfAFullWindow)
{
    const struct {
        int32_t sum;
        int32_t rpm_x10;
        uint8_t over_speed;
    } cases[] = {
        {0, 0, 0},        {-1000, 3670, 0}, {1, -3, 0},       {-1, 3, 0},       {-54, 198, 0},
        {1909, -7006, 0}, {-1909, 7006, 0}, {1910, -7010, 1}, {-1910, 7010, 1}, {3200, -11744, 1},
    };
    for (const auto& c : cases) {
        const SpeedWindow_t window = WindowWithSum(c.sum);
        ASSERT_EQ(window.sum, c.sum);
        EXPECT_EQ(SpeedWindow_MeasuredRpmX10(&window), c.rpm_x10) << "sum " << c.sum;
        EXPECT_EQ(SpeedWindow_OverSpeed(&window), c.over_speed) << "sum " << c.sum;
    }
}

// After 49 entries the sum is -3136, already well past the trip magnitude, so only the missing
// entry holds the trip back.
TEST(SpeedWindowTest, NoSpeedAndNoTripWhileItFills)
{
    SpeedWindow_t window;
    SpeedWindow_Clear(&window);
    for (int i = 1; i <= 49; ++i) {
        SpeedWindow_Add(&window, -64);
        EXPECT_EQ(SpeedWindow_Full(&window), 0U) << i;
        EXPECT_EQ(SpeedWindow_MeasuredRpmX10(&window), 0) << i;
        EXPECT_EQ(SpeedWindow_OverSpeed(&window), 0U) << i;
    }
    EXPECT_EQ(window.sum, -64 * 49);
    SpeedWindow_Add(&window, -64);
    EXPECT_EQ(SpeedWindow_Full(&window), 1U);
    EXPECT_EQ(SpeedWindow_OverSpeed(&window), 1U);
}

// Once full, each new entry replaces the oldest, so the sum is always that of the
// last 50 entries, through the wrap of the ring.
TEST(SpeedWindowTest, KeepsTheSumOfTheLastFiftyEntries)
{
    SpeedWindow_t window;
    SpeedWindow_Clear(&window);
    int32_t history[300];
    for (int i = 0; i < 300; ++i) {
        // Values stay within -64 to 64 and neighbours differ, so dropping the wrong entry would
        // change the sum. 300 entries take the ring round six times.
        history[i] = (i * 37) % 129 - 64;
        SpeedWindow_Add(&window, history[i]);
        int32_t expected = 0;
        for (int j = (i < 49 ? 0 : i - 49); j <= i; ++j) {
            expected += history[j];
        }
        ASSERT_EQ(window.sum, expected) << "entry " << i;
        ASSERT_LT(window.index, SPEED_WINDOW_SAMPLES);
    }
}

TEST(SpeedWindowTest, ClearEmptiesAUsedWindow)
{
    // -1950 is past the trip, so a sum or count left behind by Clear could still report
    // over-speed.
    SpeedWindow_t window = WindowWithSum(-1950);
    SpeedWindow_Clear(&window);
    EXPECT_EQ(window.count, 0U);
    EXPECT_EQ(window.index, 0U);
    EXPECT_EQ(window.sum, 0);
    EXPECT_EQ(SpeedWindow_OverSpeed(&window), 0U);
}

}  // namespace
