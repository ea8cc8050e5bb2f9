/*
 * Checks the fixed-point angle arithmetic, where a turn is 16384 counts and a sine of 1 is 32767.
 * Fixed cases pin wrapping, the shortest difference, the sine and the electrical angle at their
 * edges, where rounding and wrap-around show. Two sweeps then compare the 48-entry table and the
 * interpolated sine with the floating-point sine. The cosine has no function of its own here:
 * CosQ15 builds it from the wrap and the sine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vector/angle.h"

namespace {

int16_t CosQ15(int32_t angle)
{
    // The sum can pass a full turn: 16383 + 4096 = 20479 wraps to 4095, whose sine is 32766.
    return Vector_SinQ15(Vector_WrapRaw14(angle + VECTOR_QUARTER_TURN));
}

TEST(AngleTest, WrapKeepsTheLowFourteenBits)
{
    const struct {
        int32_t value;
        uint16_t expected;
    } cases[] = {
        {0, 0},      {16383, 16383},  {16384, 0},    {-1, 16383},    {-9, 16375},
        {-16384, 0}, {-16385, 16383}, {40000, 7232}, {INT32_MIN, 0}, {INT32_MAX, 16383},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_WrapRaw14(c.value), c.expected) << "value " << c.value;
    }
}

TEST(AngleTest, WrappedDeltaIsTheShortestWayAndHalfATurnKeepsItsSign)
{
    // A raw difference beyond half a turn is brought back by a full one: 100 - 16300 = -16200
    // becomes 184. Exactly 8192 either way is left alone.
    const struct {
        uint16_t current;
        uint16_t previous;
        int32_t expected;
    } cases[] = {
        {8192, 0, 8192}, {0, 8192, -8192}, {8193, 0, -8191},  {0, 8193, 8191},
        {16383, 0, -1},  {0, 16383, 1},    {100, 16300, 184}, {5000, 5000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_WrappedDelta(c.current, c.previous), c.expected)
            << c.current << " - " << c.previous;
    }
}

TEST(AngleTest, SineInterpolatesAndFloorsBetweenEntries)
{
    // Entries lie 341.33 counts apart. One count past 0 is 12.53, floored to 12; one past 8192 is
    // -12.53, floored to -13. At 16383 the upper neighbour is entry 0 again.
    const struct {
        uint16_t angle;
        int16_t expected;
    } cases[] = {
        {0, 0},          {1, 12},       {2, 25},       {341, 4272},
        {1024, 12539},   {2048, 23170}, {4095, 32766}, {4096, 32767},
        {5461, 28378},   {8191, 12},    {8192, 0},     {8193, -13},
        {12288, -32767}, {16383, -13},  {16384, 0},    {16384 + 1, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_SinQ15(c.angle), c.expected) << "angle " << c.angle;
    }
}

TEST(AngleTest, CosineIsTheSineAQuarterTurnAhead)
{
    const struct {
        int32_t angle;
        int16_t expected;
    } cases[] = {
        {0, 32767}, {2048, 23170}, {4096, 0}, {4097, -13}, {8192, -32767}, {16383, 32766},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CosQ15(c.angle), c.expected) << "angle " << c.angle;
    }
}

TEST(AngleTest, TableIsTheRoundedSineWithTheStoredHalfWayEntries)
{
    for (uint32_t i = 0; i < VECTOR_SIN_LUT_ENTRIES; ++i) {
        // Entries at 30 degrees and its mirrors are exact ties at 16383.5, so the bound needs a
        // little room for floating-point error. Either neighbour would pass it, hence the exact
        // checks below.
        const double exact = 32767.0 * std::sin(2.0 * M_PI * i / 48.0);
        EXPECT_LE(std::fabs(vector_sin_lut_48[i] - exact), 0.5 + 1e-6) << "entry " << i;
    }
    EXPECT_EQ(vector_sin_lut_48[4], 16383);
    EXPECT_EQ(vector_sin_lut_48[20], 16383);
    EXPECT_EQ(vector_sin_lut_48[28], -16383);
    EXPECT_EQ(vector_sin_lut_48[44], -16384);
}

TEST(AngleTest, SineStaysWithinTheChordErrorAtEveryAngle)
{
    for (uint32_t angle = 0; angle < VECTOR_ENC14_COUNTS; ++angle) {
        const double exact = 32767.0 * std::sin(2.0 * M_PI * angle / 16384.0);
        const int16_t value = Vector_SinQ15(static_cast<uint16_t>(angle));
        // A chord across 7.5 degrees falls at most about 70.2 below the arc; table rounding and
        // the floor add up to 1.5.
        ASSERT_LE(std::fabs(value - exact), 72.0) << "angle " << angle;
        // 1024 counts are exactly three entries, so nothing is interpolated.
        if (angle % 1024U == 0U) {
            EXPECT_EQ(value, vector_sin_lut_48[angle * 48U / 16384U]) << "angle " << angle;
        }
    }
}

TEST(AngleTest, ElectricalAngleRunsFourteenTimesAgainstTheReading)
{
    // The result is 5731 - 14 * raw, wrapped: 410 gives -9, hence 16375. A reading above 14 bits
    // acts as its low 14 bits.
    const struct {
        uint16_t raw;
        uint16_t expected;
    } cases[] = {
        {0, 5731}, {1, 5717}, {409, 5}, {410, 16375}, {16383, 5745}, {65535, 5745},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_ElectricalAngle(c.raw), c.expected) << "raw " << c.raw;
    }
}

}  // namespace
