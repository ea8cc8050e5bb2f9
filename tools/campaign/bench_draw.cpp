#include "bench_draw.h"

#include <cmath>

namespace campaign {

// Unsigned arithmetic wraps by definition, which the sums and products rely on. The mapping is
// one-to-one, so different inputs never share an output.
uint64_t Mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27U)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31U);
}

namespace {

// Each output is also the next state, so the starting seed fixes the whole sequence.
class Draws {
public:
    explicit Draws(uint64_t seed) : state_(seed) {}
    // Uniform in [0, 1).
    double Next()
    {
        state_ = Mix(state_);
        // A double holds 53 significant bits, so the top 53 of the 64 convert exactly and the
        // largest result is still below 1.
        return static_cast<double>(state_ >> 11U) * 0x1.0p-53;
    }

private:
    uint64_t state_;
};

}  // namespace

// Inverse of ValueAt. For a log-uniform range of 5 to 25 the middle, 0.5, is at about 11.2 rather
// than 15.
double Position(const Parameter& parameter, double value)
{
    if (parameter.log_uniform) {
        return std::log(value / parameter.low) / std::log(parameter.high / parameter.low);
    }
    return (value - parameter.low) / (parameter.high - parameter.low);
}

double ValueAt(const Parameter& parameter, double position)
{
    if (parameter.log_uniform) {
        return parameter.low * std::pow(parameter.high / parameter.low, position);
    }
    return parameter.low + (parameter.high - parameter.low) * position;
}

DrawnBench DrawBench(const std::vector<Parameter>& parameters, uint64_t seed, unsigned index,
                     unsigned start_angles)
{
    Draws draws(Mix(seed) ^ Mix(0x0B5E55EDULL + index));
    DrawnBench bench;
    for (const Parameter& parameter : parameters) {
        bench.values.push_back(ValueAt(parameter, draws.Next()));
    }
    for (unsigned k = 0; k < start_angles; ++k) {
        bench.start_angles_deg.push_back(360.0 * draws.Next());
    }
    return bench;
}

}  // namespace campaign
