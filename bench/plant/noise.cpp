#include "plant/noise.h"

#include <cmath>
#include <numbers>

namespace bench {

uint64_t Noise::Next()
{
    // splitmix64
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

double Noise::Uniform()
{
    // 53 random bits in [0, 1), then to [-1, 1).
    const double unit = static_cast<double>(Next() >> 11U) * 0x1.0p-53;
    return 2.0 * unit - 1.0;
}

double Noise::Gaussian()
{
    const double u1 = (static_cast<double>(Next() >> 11U) + 1.0) * 0x1.0p-53;  // (0, 1]
    const double u2 = static_cast<double>(Next() >> 11U) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace bench
