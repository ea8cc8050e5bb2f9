/*
 * Sorts run records by command, counts their endings and measures how unevenly failures spread
 * over each parameter's range. TallyRuns builds one list of record pointers per command and one
 * for all, and passes each to ClustersOf, which bins the runs by the value their bench drew. The
 * pointers refer to the caller's vector and are dropped before returning, so the tally owns all it
 * holds.
 */
#include "tally.h"

#include <algorithm>
#include <functional>

namespace campaign {

// Needs at least one slice. On equal rates the first, lowest slice is returned.
const Slice& Cluster::Worst() const
{
    return *std::max_element(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
        return a.FailureRate() < b.FailureRate();
    });
}

namespace {

std::vector<Cluster> ClustersOf(const std::vector<const RunRecord*>& runs,
                                const std::vector<DrawnBench>& benches)
{
    const auto& parameters = CampaignParameters();
    std::vector<Cluster> clusters;
    for (unsigned p = 0; p < parameters.size(); ++p) {
        Cluster cluster;
        cluster.parameter = p;
        for (unsigned s = 0; s < kSlices; ++s) {
            // The edges are evenly spaced positions turned into values, so neighbours share an
            // edge: slice 1 runs from position 0.2 to 0.4.
            cluster.slices.push_back(
                Slice{ValueAt(parameters[p], static_cast<double>(s) / kSlices),
                      ValueAt(parameters[p], static_cast<double>(s + 1U) / kSlices), 0U, 0U});
        }
        for (const RunRecord* run : runs) {
            const double at = Position(parameters[p], benches[run->bench].values[p]);
            // Position 0.5 gives 2.5 and so slice 2. Position 1.0 would give 5, one past the end,
            // and is held at slice 4.
            const auto s = std::min(kSlices - 1U, static_cast<unsigned>(at * kSlices));
            ++cluster.slices[s].runs;
            cluster.slices[s].failures += run->passed ? 0U : 1U;
        }
        // Starting from the reversed limits leaves high below low when no slice has runs, which
        // gives spread 0.
        double low = 1.0;
        double high = 0.0;
        for (const Slice& slice : cluster.slices) {
            if (slice.runs > 0U) {
                low = std::min(low, slice.FailureRate());
                high = std::max(high, slice.FailureRate());
            }
        }
        cluster.spread = high > low ? high - low : 0.0;
        clusters.push_back(cluster);
    }
    // Most telling first; ties keep the parameters' order.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.spread > b.spread; });
    return clusters;
}

}  // namespace

Tally TallyRuns(const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches,
                const std::vector<std::string>& commands)
{
    Tally tally;
    std::vector<const RunRecord*> all;
    for (const std::string& command : commands) {
        CommandTally counts;
        counts.command = command;
        std::vector<const RunRecord*> mine;
        for (const RunRecord& run : runs) {
            // Records whose command is not in `commands` are left out of every count, the overall
            // clusters included.
            if (run.command != command) {
                continue;
            }
            ++counts.runs;
            counts.passes += run.passed ? 1U : 0U;
            ++counts.endings[run.ending];
            mine.push_back(&run);
            all.push_back(&run);
        }
        tally.commands.push_back(counts);
        tally.command_clusters.push_back(ClustersOf(mine, benches));
    }
    tally.clusters = ClustersOf(all, benches);
    return tally;
}

}  // namespace campaign
