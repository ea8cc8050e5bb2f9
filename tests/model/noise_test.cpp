// The bench's Gaussian noise: its quick value stays within its stated error of the exact
// one over the whole range of both draws, and a caller that rounds the value takes the
// exact one whenever the quick one cannot tell the side of a step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plant/noise.h"

namespace {

using bench::GaussianDraw;
using bench::Noise;

// The bits that give a uniform of exactly `unit` (a multiple of 2^-53 in [0, 1)).
uint64_t BitsOf(double unit)
{
    return static_cast<uint64_t>(std::ldexp(unit, 53)) << 11U;
}

// Far inside the quick value's error: the interval it works with is that wide because
// the value is that close, never the other way round.
constexpr double kMargin = Noise::kQuickGaussianError / 100.0;

TEST(NoiseTest, TheQuickGaussianIsWithinItsErrorAtTheEdgesOfBothDraws)
{
    const double ulp = 0x1.0p-53;
    // Radius: the largest (u1 = 2^-53), u1 at 1/2 and either side of sqrt(1/2), the
    // smallest non-zero (u1 = 1 - 2^-53) and zero (u1 = 1).
    const std::vector<uint64_t> radii = {0U,
                                         BitsOf(0.5),
                                         BitsOf(std::sqrt(0.5) - ulp),
                                         BitsOf(std::sqrt(0.5) + ulp),
                                         BitsOf(1.0 - 2.0 * ulp),
                                         ~uint64_t{0}};
    // Angle: each end of each eighth of the turn, where the quick cosine changes series.
    std::vector<uint64_t> angles = {0U, ~uint64_t{0}};
    for (int eighth = 1; eighth < 8; eighth += 2) {
        angles.push_back(BitsOf(eighth / 8.0 - ulp));
        angles.push_back(BitsOf(eighth / 8.0));
    }
    for (const uint64_t radius : radii) {
        for (const uint64_t angle : angles) {
            const GaussianDraw draw{radius, angle};
            EXPECT_NEAR(Noise::QuickGaussian(draw), Noise::ExactGaussian(draw), kMargin)
                << "radius bits " << radius << ", angle bits " << angle;
        }
    }
}

TEST(NoiseTest, TheQuickGaussianIsWithinItsErrorOverManyDraws)
{
    for (const uint64_t seed : {1U, 0x5A5A5A5AU, 0xFFFFFFFFU}) {
        Noise noise(seed);
        double worst = 0.0;
        for (int k = 0; k < 100000; ++k) {
            const GaussianDraw draw = noise.DrawGaussian();
            worst =
                std::max(worst, std::fabs(Noise::QuickGaussian(draw) - Noise::ExactGaussian(draw)));
        }
        EXPECT_LT(worst, kMargin) << "seed " << seed;
    }
}

TEST(NoiseTest, GaussianIsTheExactValueOfTheNextDraw)
{
    Noise a(7U);
    Noise b(7U);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(a.Gaussian(), Noise::ExactGaussian(b.DrawGaussian()));
    }
}

TEST(NoiseTest, AStepTheQuickValueCannotPlaceIsDecidedByTheExactValue)
{
    Noise noise(3U);
    const GaussianDraw draw = noise.DrawGaussian();
    const double exact = Noise::ExactGaussian(draw);
    // Steps at the exact value itself: well inside the quick value's interval.
    EXPECT_EQ(Noise::OfGaussian(draw, [exact](double g) { return g >= exact ? 1 : 0; }), 1);
    EXPECT_EQ(Noise::OfGaussian(draw, [exact](double g) { return g > exact ? 1 : 0; }), 0);
    // A step far from the value: the quick value alone decides, f is called twice.
    int calls = 0;
    const int side = Noise::OfGaussian(draw, [&](double g) {
        ++calls;
        return g >= exact + 0.5 ? 1 : 0;
    });
    EXPECT_EQ(side, 0);
    EXPECT_EQ(calls, 2);
}

}  // namespace
