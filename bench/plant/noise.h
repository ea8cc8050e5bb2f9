// The bench's noise source: a small seeded generator, so the same seed gives the same
// readings on every machine and library.
#pragma once

#include <cstdint>

namespace bench {

class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double Uniform();
    // Standard normal (Box-Muller).
    double Gaussian();

private:
    uint64_t Next();
    uint64_t state_;
};

}  // namespace bench
