// The campaign's statistics: intervals of rates, percentiles of figures, and how far a
// parameter's slices differ in failures beyond what chance dealing of benches gives.
#pragma once

#include <cstdint>
#include <vector>

namespace campaign {

struct Interval {
    double low = 0.0;
    double high = 1.0;
};

// The 95 % Wilson score interval of `part` out of `whole` (0..1 for none of none).
Interval Wilson(unsigned part, unsigned whole);

struct Percentiles {
    unsigned count = 0;  // the values they are of; the rest 0 when none
    double min = 0.0;
    double p5 = 0.0;
    double p50 = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

// Nearest-rank percentiles of `values` (sorted here).
Percentiles PercentilesOf(std::vector<double> values);

// One bench's share of a set of runs: its runs, its failures, and the slice of the
// parameter under test its value lies in.
struct BenchOutcome {
    unsigned runs = 0;
    unsigned failures = 0;
    unsigned slice = 0;
};

// Pearson's chi-square of the slices' failures against the overall rate (0 when every
// run passed or every run failed).
double SliceChiSquare(const std::vector<BenchOutcome>& benches, unsigned slices);

// Deals of the permutation test: enough that its p-value resolves 0.001.
constexpr unsigned kDeals = 1999;

// The share of deals of the benches' outcomes to their values at random (the benches
// keep their slices, the outcomes are shuffled among them) whose chi-square is at least
// the one observed, counting the observed deal: (1 + at least) / (1 + kDeals). Runs of
// one bench share its values, so the bench is the unit: a few benches that fail all
// their runs in one slice are no stronger evidence than chance gives them. The same
// `seed` gives the same value.
double PermutationP(const std::vector<BenchOutcome>& benches, unsigned slices, uint64_t seed);

}  // namespace campaign
