/*
 * Checks the integer path from sensor readings to rotor-frame currents: offset removal, the Park
 * transform and the conversion to milliamps. The transform is pinned twice, by small worked values
 * that fix the rounding and by random vectors that fix axes and signs. Rounding differs along the
 * path: the transform floors, the milliamp conversion truncates toward zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "vector/phase_current.h"
#include "vector/transforms.h"

namespace {

struct Park {
    int32_t id;
    int32_t iq;
    int32_t isum;
};

Park ParkOf(int32_t iu, int32_t iv, int32_t iw, uint16_t electrical)
{
    Park p{};
    Sweep_ParkFromPhase(iu, iv, iw, electrical, &p.id, &p.iq, &p.isum);
    return p;
}

// An angle of 4096 is a quarter of the 16384 per turn, so it moves the same currents to the other
// axis with a sign change. Flooring at each step adds up: (100 + 2 x 0) / sqrt(3) = 57.7 becomes
// 57 and ends as 56.
TEST(TransformsTest, ParkWorkedValuesFloorEveryStep)
{
    const struct {
        int32_t iu, iv, iw;
        uint16_t electrical;
        Park expected;
    } cases[] = {
        {100, 0, -100, 0, {99, 56, 0}},
        {100, 0, -100, 4096, {56, -100, 0}},
        {-1, 0, 1, 0, {-1, -1, 0}},   // negative values floor away from zero
        {10, 20, 5, 0, {9, 27, 35}},  // isum is the plain residual; iw never enters
    };
    for (const auto& c : cases) {
        const Park p = ParkOf(c.iu, c.iv, c.iw, c.electrical);
        EXPECT_EQ(p.id, c.expected.id) << c.iu << "," << c.iv << " at " << c.electrical;
        EXPECT_EQ(p.iq, c.expected.iq) << c.iu << "," << c.iv << " at " << c.electrical;
        EXPECT_EQ(p.isum, c.expected.isum) << c.iu << "," << c.iv << " at " << c.electrical;
    }
}

// Balanced phase currents of a known rotor-frame vector come back as that vector at
// every angle: a swapped axis or sign shows up away from 0 and 90 degrees.
TEST(TransformsTest, ParkRecoversTheRotorFrameVectorAtAnyAngle)
{
    // A fixed seed keeps the sequence repeatable, so a failing angle can be found again.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> angle(0, 16383);
    std::uniform_int_distribution<int> amplitude(-2000, 2000);
    for (int i = 0; i < 2000; ++i) {
        const uint16_t e = static_cast<uint16_t>(angle(rng));
        const double theta = 2.0 * M_PI * e / 16384.0;
        const double d = amplitude(rng);
        const double q = amplitude(rng);
        // This is the inverse transform in floating point: first the rotor-frame vector turned
        // into the stator frame, then split into phases.
        const double alpha = d * std::cos(theta) - q * std::sin(theta);
        const double beta = d * std::sin(theta) + q * std::cos(theta);
        const auto iu = static_cast<int32_t>(std::lround(alpha));
        const auto iv = static_cast<int32_t>(std::lround(-alpha / 2 + beta * std::sqrt(3.0) / 2));
        // The third current is derived from the two rounded ones, so the three cancel exactly and
        // Isum can be compared with 0. Id and Iq need the tolerance of 12 for the rounding to
        // whole counts and the floors.
        const Park p = ParkOf(iu, iv, -iu - iv, e);
        ASSERT_NEAR(p.id, d, 12.0) << "angle " << e;
        ASSERT_NEAR(p.iq, q, 12.0) << "angle " << e;
        ASSERT_EQ(p.isum, 0);
    }
}

// A reading above the offset gives a negative current. The last case needs a result wider than 16
// signed bits.
TEST(TransformsTest, PhaseCurrentIsOffsetMinusReading)
{
    EXPECT_EQ(Vector_PhaseCurrent(2100, 2048), -52);
    EXPECT_EQ(Vector_PhaseCurrent(2000, 2048), 48);
    EXPECT_EQ(Vector_PhaseCurrent(4095, 0), -4095);
    EXPECT_EQ(Vector_PhaseCurrent(0, 65535), 65535);
}

// One count is about 12.207 mA: 41 counts are 500.5, cut to 500, and -41 would be cut to -500, not
// floored to -501.
TEST(TransformsTest, MilliampsTruncateTowardZero)
{
    const struct {
        int32_t counts;
        int32_t milliamp;
    } cases[] = {
        {0, 0},       {1, 12},     {-1, -12},     {41, 500},     {82, 1000},
        {-82, -1000}, {100, 1220}, {-100, -1220}, {4095, 49987},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_CountsToMilliamp(c.counts), c.milliamp) << c.counts << " counts";
    }
}

}  // namespace
