// The bench's noise source: a small seeded generator, so the same seed gives the same
// readings on every machine and library.
#pragma once

#include <cstdint>

namespace bench {

// The two draws of one standard normal value (Box-Muller): taken from the generator
// first, turned into the value afterwards, quickly or exactly.
struct GaussianDraw {
    uint64_t radius_bits;
    uint64_t angle_bits;
};

class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double Uniform();
    // Standard normal (Box-Muller).
    double Gaussian() { return ExactGaussian(DrawGaussian()); }

    GaussianDraw DrawGaussian() { return GaussianDraw{Next(), Next()}; }
    // The value of a draw, with the library's logarithm and cosine: the bench's noise.
    static double ExactGaussian(const GaussianDraw& draw);
    // The same value within kQuickGaussianError, in about a third of the instructions:
    // for a caller that only needs to know which side of a step the value falls (see
    // OfGaussian).
    static double QuickGaussian(const GaussianDraw& draw);
    static constexpr double kQuickGaussianError = 1e-5;

    // f(ExactGaussian(draw)) for an f that never falls as its argument rises (a reading
    // rounded to counts, say): f at both ends of the quick value's interval, and the
    // exact value only when the two differ. Noise that never lands in that interval
    // near a step reads as exactly as it did with the exact value.
    template <typename F>
    static auto OfGaussian(const GaussianDraw& draw, F f)
    {
        const double quick = QuickGaussian(draw);
        const auto low = f(quick - kQuickGaussianError);
        const auto high = f(quick + kQuickGaussianError);
        return low == high ? low : f(ExactGaussian(draw));
    }

private:
    // splitmix64: inline, three draws a current reading.
    uint64_t Next()
    {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }

    uint64_t state_;
};

}  // namespace bench
