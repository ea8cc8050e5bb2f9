#include "plant/noise.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace bench {

namespace {

// 53 random bits as a double in [0, 1).
double UnitOf(uint64_t bits)
{
    return static_cast<double>(bits >> 11U) * 0x1.0p-53;
}

// The radius's uniform, in (0, 1] so that its logarithm is finite.
double RadiusUnitOf(uint64_t bits)
{
    return (static_cast<double>(bits >> 11U) + 1.0) * 0x1.0p-53;
}

// The quick value's tables: ln(c) and 1/c at the middle c of each 64th of [1, 2), and
// cos and sin of each 64th of the turn. Worked out once, with the library.
constexpr std::size_t kLogSteps = 64U;
constexpr std::size_t kTurnSteps = 64U;
struct QuickTables {
    std::array<double, kLogSteps> log_middle;
    std::array<double, kLogSteps> inverse_middle;
    std::array<double, kTurnSteps> cos_step;
    std::array<double, kTurnSteps> sin_step;
};

QuickTables MakeQuickTables()
{
    QuickTables tables{};
    for (std::size_t j = 0; j < kLogSteps; ++j) {
        const double middle = 1.0 + (static_cast<double>(j) + 0.5) / kLogSteps;
        tables.log_middle[j] = std::log(middle);
        tables.inverse_middle[j] = 1.0 / middle;
    }
    for (std::size_t k = 0; k < kTurnSteps; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / kTurnSteps;
        tables.cos_step[k] = std::cos(angle);
        tables.sin_step[k] = std::sin(angle);
    }
    return tables;
}

const QuickTables kQuick = MakeQuickTables();

// ln(u) for u in (0, 1], a normal double, to about 1e-15 absolute: u = m 2^e with m in
// [1, 2), m = c (1 + z) for the middle c of m's 64th, |z| < 1/128, and ln(1 + z) from its
// series to z^5 (error below 4e-14). Absolute, not relative: near u = 1 the radius's
// square root turns an error of 1e-15 into at most 4e-8, far inside the quick
// value's error.
double QuickLog(double u)
{
    constexpr unsigned kMantissaBits = 52U;
    constexpr uint64_t kMantissa = (uint64_t{1} << kMantissaBits) - 1U;
    constexpr uint64_t kExponentOfOne = uint64_t{1023} << kMantissaBits;
    const uint64_t bits = std::bit_cast<uint64_t>(u);
    const int exponent = static_cast<int>(bits >> kMantissaBits) - 1023;
    const double m = std::bit_cast<double>((bits & kMantissa) | kExponentOfOne);
    const auto j = static_cast<std::size_t>((bits & kMantissa) >> (kMantissaBits - 6U));
    const double middle = 1.0 + (static_cast<double>(j) + 0.5) / kLogSteps;
    const double z = (m - middle) * kQuick.inverse_middle[j];
    const double series = z * (1.0 + z * (-0.5 + z * (1.0 / 3.0 + z * (-0.25 + z * 0.2))));
    return static_cast<double>(exponent) * std::numbers::ln2 + (kQuick.log_middle[j] + series);
}

// cos(2 pi t) for t in [0, 1): t = k/64 + r with |r| <= 1/128 (exact), then cos(a + x)
// from the table's cos a and sin a and the series of cos x and sin x, |x| <= pi/64, to
// x^4 and x^5 (error below 3e-11).
double QuickCosOfTurn(double t)
{
    // The nearest 64th, 0 to 64: from the 128th t lies in (128 t is exact).
    const unsigned k = (static_cast<unsigned>(t * (2.0 * kTurnSteps)) + 1U) / 2U;
    const double x = (t - static_cast<double>(k) / kTurnSteps) * (2.0 * std::numbers::pi);
    const double x2 = x * x;
    const double cos_x = 1.0 - x2 * (0.5 - x2 * (1.0 / 24.0));
    const double sin_x = x * (1.0 - x2 * (1.0 / 6.0 - x2 * (1.0 / 120.0)));
    const std::size_t step = k % kTurnSteps;
    return kQuick.cos_step[step] * cos_x - kQuick.sin_step[step] * sin_x;
}

}  // namespace

double Noise::Uniform()
{
    // 53 random bits in [0, 1), then to [-1, 1).
    return 2.0 * UnitOf(Next()) - 1.0;
}

double Noise::ExactGaussian(const GaussianDraw& draw)
{
    const double u1 = RadiusUnitOf(draw.radius_bits);
    const double u2 = UnitOf(draw.angle_bits);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double Noise::QuickGaussian(const GaussianDraw& draw)
{
    // At u = 1 the quick logarithm may come out a few 1e-17 above zero: no radius then.
    const double radius_squared = -2.0 * QuickLog(RadiusUnitOf(draw.radius_bits));
    return std::sqrt(radius_squared > 0.0 ? radius_squared : 0.0) *
           QuickCosOfTurn(UnitOf(draw.angle_bits));
}

}  // namespace bench
