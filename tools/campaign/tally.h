// What a campaign found: per command its pass rate and the count of each ending, and per
// parameter the failure rate over slices of its range, where failures cluster.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_draw.h"

namespace campaign {

struct RunRecord {
    unsigned bench = 0;
    unsigned angle_index = 0;
    std::string command;
    uint64_t sim_seed = 0;
    std::string ending;
    bool passed = false;
};

struct CommandTally {
    std::string command;
    unsigned runs = 0;
    unsigned passes = 0;
    std::map<std::string, unsigned> endings;
};

struct Slice {
    double low = 0.0;
    double high = 0.0;
    unsigned runs = 0;
    unsigned failures = 0;
    double FailureRate() const { return runs == 0U ? 0.0 : static_cast<double>(failures) / runs; }
};

// One parameter's slices over a set of runs; `spread` is the highest slice failure rate
// less the lowest: how strongly the failures follow the parameter.
struct Cluster {
    unsigned parameter = 0;
    std::vector<Slice> slices;
    double spread = 0.0;
    const Slice& Worst() const;
};

struct Tally {
    std::vector<CommandTally> commands;  // in the campaign's order
    // Over all runs, the most telling parameter first.
    std::vector<Cluster> clusters;
    // Per command (same order), the most telling parameter first.
    std::vector<std::vector<Cluster>> command_clusters;
};

constexpr unsigned kSlices = 5U;

Tally TallyRuns(const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches,
                const std::vector<std::string>& commands);

}  // namespace campaign
