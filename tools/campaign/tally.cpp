#include "tally.h"

#include <algorithm>
#include <set>

namespace campaign {

// Needs at least one slice. On equal rates the first, lowest slice is returned.
const Slice& Cluster::Worst() const
{
    return *std::max_element(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) {
        return a.FailureRate() < b.FailureRate();
    });
}

double FollowBar(std::size_t parameters)
{
    return 0.05 / static_cast<double>(std::max<std::size_t>(1U, parameters));
}

namespace {

unsigned SliceOf(const Parameter& parameter, double value)
{
    const double at = std::clamp(Position(parameter, value), 0.0, 1.0);
    return std::min(kSlices - 1U, static_cast<unsigned>(at * kSlices));
}

// Each bench's runs and failures among `runs`, in bench order.
std::map<unsigned, BenchOutcome> PerBench(const std::vector<const RunRecord*>& runs)
{
    std::map<unsigned, BenchOutcome> outcomes;
    for (const RunRecord* run : runs) {
        BenchOutcome& outcome = outcomes[run->bench];
        ++outcome.runs;
        outcome.failures += run->passed ? 0U : 1U;
    }
    return outcomes;
}

std::vector<Cluster> ClustersOf(const std::vector<const RunRecord*>& runs,
                                const std::vector<DrawnBench>& benches,
                                const std::vector<Parameter>& parameters, uint64_t seed)
{
    const std::map<unsigned, BenchOutcome> per_bench = PerBench(runs);
    std::vector<Cluster> clusters;
    for (unsigned p = 0; p < parameters.size(); ++p) {
        Cluster cluster;
        cluster.parameter = p;
        for (unsigned s = 0; s < kSlices; ++s) {
            cluster.slices.push_back(Slice{
                ValueAt(parameters[p], static_cast<double>(s) / kSlices),
                ValueAt(parameters[p], static_cast<double>(s + 1U) / kSlices), 0U, 0U, 0U, 0U});
        }
        std::vector<BenchOutcome> outcomes;
        for (auto [bench, outcome] : per_bench) {
            outcome.slice = SliceOf(parameters[p], benches[bench].values[p]);
            Slice& slice = cluster.slices[outcome.slice];
            slice.runs += outcome.runs;
            slice.failures += outcome.failures;
            ++slice.benches;
            slice.failing_benches += outcome.failures > 0U ? 1U : 0U;
            outcomes.push_back(outcome);
        }
        double low = 1.0;
        double high = 0.0;
        for (const Slice& slice : cluster.slices) {
            if (slice.runs > 0U) {
                low = std::min(low, slice.FailureRate());
                high = std::max(high, slice.FailureRate());
            }
        }
        cluster.spread = high > low ? high - low : 0.0;
        cluster.chi_square = SliceChiSquare(outcomes, kSlices);
        cluster.p = PermutationP(outcomes, kSlices, Mix(seed ^ Mix(0xC1A55ULL + p)));
        clusters.push_back(cluster);
    }
    // Most telling first; ties keep the parameters' order.
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) {
        return a.p != b.p ? a.p < b.p : a.chi_square > b.chi_square;
    });
    return clusters;
}

std::array<Percentiles, kFigureCount> FigurePercentiles(const std::vector<const RunRecord*>& runs)
{
    std::array<Percentiles, kFigureCount> out;
    for (unsigned f = 0; f < kFigureCount; ++f) {
        std::vector<double> values;
        for (const RunRecord* run : runs) {
            if (run->passed && run->figures[f]) {
                values.push_back(*run->figures[f]);
            }
        }
        out[f] = PercentilesOf(std::move(values));
    }
    return out;
}

}  // namespace

Tally TallyRuns(const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches,
                const std::vector<Parameter>& parameters, const std::vector<std::string>& commands,
                uint64_t seed)
{
    Tally tally;
    std::vector<const RunRecord*> all;
    for (std::size_t c = 0; c < commands.size(); ++c) {
        CommandTally counts;
        counts.command = commands[c];
        std::vector<const RunRecord*> mine;
        std::set<unsigned> ran_on;
        std::set<unsigned> failed_on;
        for (const RunRecord& run : runs) {
            if (run.command != commands[c]) {
                continue;
            }
            ++counts.runs;
            counts.passes += run.passed ? 1U : 0U;
            ++counts.endings[run.ending];
            ran_on.insert(run.bench);
            if (!run.passed) {
                failed_on.insert(run.bench);
            }
            mine.push_back(&run);
            all.push_back(&run);
        }
        counts.benches = static_cast<unsigned>(ran_on.size());
        counts.failing_benches = static_cast<unsigned>(failed_on.size());
        counts.figures = FigurePercentiles(mine);
        tally.commands.push_back(counts);
        tally.command_clusters.push_back(ClustersOf(mine, benches, parameters, Mix(seed + c + 1U)));
    }
    tally.clusters = ClustersOf(all, benches, parameters, seed);
    return tally;
}

}  // namespace campaign
