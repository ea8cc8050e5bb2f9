// What a campaign found: per command its pass rate with its interval, the count of each
// ending and the percentiles of its runs' quality figures, and per parameter the failures
// over slices of its range with how far they follow it beyond chance.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "quality.h"
#include "stats.h"

namespace campaign {

struct RunRecord {
    unsigned bench = 0;
    unsigned angle_index = 0;
    std::string command;
    uint64_t sim_seed = 0;
    std::string ending;
    bool passed = false;
    Figures figures;
};

struct CommandTally {
    std::string command;
    unsigned runs = 0;
    unsigned passes = 0;
    unsigned benches = 0;          // benches it ran on
    unsigned failing_benches = 0;  // ... of which failed it at least once
    std::map<std::string, unsigned> endings;
    // The figures of its passed runs (a move's of a move, a speed run's of a speed run).
    std::array<Percentiles, kFigureCount> figures;
};

struct Slice {
    double low = 0.0;
    double high = 0.0;
    unsigned runs = 0;
    unsigned failures = 0;
    unsigned benches = 0;
    unsigned failing_benches = 0;
    double FailureRate() const { return runs == 0U ? 0.0 : static_cast<double>(failures) / runs; }
};

// One parameter's slices over a set of runs; `spread` is the highest slice failure rate
// less the lowest, `p` the permutation test's chance of a spread as uneven (its
// chi-square) with failing benches dealt to the parameter's values at random.
struct Cluster {
    unsigned parameter = 0;
    std::vector<Slice> slices;
    double spread = 0.0;
    double chi_square = 0.0;
    double p = 1.0;
    const Slice& Worst() const;
};

struct Tally {
    std::vector<CommandTally> commands;  // in the campaign's order
    // Over all runs, the most telling parameter first: the lowest p, then the largest
    // chi-square, then the distributions' order.
    std::vector<Cluster> clusters;
    // Per command (same order), likewise.
    std::vector<std::vector<Cluster>> command_clusters;
};

constexpr unsigned kSlices = 5U;

// A parameter's failures follow it when p is below 0.05 shared among the parameters
// tested (Bonferroni): one of 20 unrelated parameters would pass a bare 0.05 by chance.
double FollowBar(std::size_t parameters);

// `seed` (the campaign's) seeds the permutation tests.
Tally TallyRuns(const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches,
                const std::vector<Parameter>& parameters, const std::vector<std::string>& commands,
                uint64_t seed);

}  // namespace campaign
