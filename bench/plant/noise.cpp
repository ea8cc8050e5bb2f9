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

// ln(u) for u in (0, 1], a normal double: u = m 2^e with m in [sqrt(1/2), sqrt(2)), and
// ln(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716, from its odd series to s^15
// (relative error below 1e-13, so the radius stays as exact near u = 1 as far from it).
double QuickLog(double u)
{
    constexpr uint64_t kMantissa = (uint64_t{1} << 52U) - 1U;
    constexpr uint64_t kExponentOfOne = uint64_t{1023} << 52U;
    const uint64_t bits = std::bit_cast<uint64_t>(u);
    int exponent = static_cast<int>(bits >> 52U) - 1023;
    double m = std::bit_cast<double>((bits & kMantissa) | kExponentOfOne);  // [1, 2)
    if (m > std::numbers::sqrt2) {
        m *= 0.5;
        ++exponent;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double series =
        1.0 + s2 * (1.0 / 3.0 +
                    s2 * (1.0 / 5.0 +
                          s2 * (1.0 / 7.0 +
                                s2 * (1.0 / 9.0 +
                                      s2 * (1.0 / 11.0 + s2 * (1.0 / 13.0 + s2 * (1.0 / 15.0)))))));
    return static_cast<double>(exponent) * std::numbers::ln2 + 2.0 * s * series;
}

// Taylor coefficients of cos x (x^0, x^2, ... x^14) and of sin x / x (x^0, ... x^14).
constexpr std::array<double, 8> kCosTerms = [] {
    std::array<double, 8> terms{};
    double term = 1.0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        terms[k] = term;
        term /= -static_cast<double>((2 * k + 1) * (2 * k + 2));
    }
    return terms;
}();
constexpr std::array<double, 8> kSinTerms = [] {
    std::array<double, 8> terms{};
    double term = 1.0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        terms[k] = term;
        term /= -static_cast<double>((2 * k + 2) * (2 * k + 3));
    }
    return terms;
}();

double EvenSeries(const std::array<double, 8>& terms, double x2)
{
    double sum = terms.back();
    for (std::size_t k = terms.size() - 1U; k-- > 0U;) {
        sum = sum * x2 + terms[k];
    }
    return sum;
}

// cos(2 pi t) for t in [0, 1): t = q/4 + r with |r| <= 1/8 (exact), then the Taylor
// series of cos or sin of x = 2 pi r, |x| <= pi/4, to x^15 (error below 2e-15).
double QuickCosOfTurn(double t)
{
    // The nearest quarter, 0 to 4: from the eighth t lies in (8 t is exact).
    const unsigned quarter = (static_cast<unsigned>(8.0 * t) + 1U) / 2U;
    const double x = (t - 0.25 * static_cast<double>(quarter)) * (2.0 * std::numbers::pi);
    const double x2 = x * x;
    switch (quarter & 3U) {
        case 0U:
            return EvenSeries(kCosTerms, x2);
        case 1U:
            return -x * EvenSeries(kSinTerms, x2);
        case 2U:
            return -EvenSeries(kCosTerms, x2);
        default:
            return x * EvenSeries(kSinTerms, x2);
    }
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
    return std::sqrt(-2.0 * QuickLog(RadiusUnitOf(draw.radius_bits))) *
           QuickCosOfTurn(UnitOf(draw.angle_bits));
}

}  // namespace bench
