// The campaign's benches: the parameters it varies, each with its distribution and the
// reason for its range, and the draw of one bench from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace campaign {

struct Parameter {
    std::string section;  // of the bench file
    std::string key;
    std::string unit;
    double low;
    double high;
    bool log_uniform;  // uniform in log(value), else in value
    std::string reason;
};

// The parameters every bench draws, in a fixed order.
const std::vector<Parameter>& CampaignParameters();

struct DrawnBench {
    std::vector<double> values;  // one per CampaignParameters() entry
    std::vector<double> start_angles_deg;
};

// Bench `index` of the campaign `seed`: the same seed and index give the same bench
// whatever else the campaign draws.
DrawnBench DrawBench(uint64_t seed, unsigned index, unsigned start_angles);

// Where a value lies in its parameter's range, 0..1 (in log space for a log-uniform one).
double Position(const Parameter& parameter, double value);
// The value at a position of the range.
double ValueAt(const Parameter& parameter, double position);

// A generator of the campaign's seeds: splitmix64.
uint64_t Mix(uint64_t value);

}  // namespace campaign
