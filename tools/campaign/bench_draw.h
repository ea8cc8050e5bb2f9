// The campaign's benches: the draw of one bench from a seed over the distributions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "distributions.h"

namespace campaign {

struct DrawnBench {
    std::vector<double> values;  // one per parameter
    std::vector<double> start_angles_deg;
};

// Bench `index` of the campaign `seed`: the same seed and index give the same bench
// whatever else the campaign draws.
DrawnBench DrawBench(const std::vector<Parameter>& parameters, uint64_t seed, unsigned index,
                     unsigned start_angles);

// Where a value lies in its parameter's range, 0..1 (in log space for a log-uniform one).
double Position(const Parameter& parameter, double value);
// The value at a position of the range.
double ValueAt(const Parameter& parameter, double position);

// A generator of the campaign's seeds: splitmix64.
uint64_t Mix(uint64_t value);

}  // namespace campaign
