#include "stats.h"

#include <algorithm>
#include <cmath>

#include "bench_draw.h"

namespace campaign {

namespace {

constexpr double kZ95 = 1.959963984540054;  // the standard normal's 97.5 % point

}  // namespace

Interval Wilson(unsigned part, unsigned whole)
{
    if (whole == 0U) {
        return {};
    }
    const double n = whole;
    const double p = static_cast<double>(part) / n;
    const double z2 = kZ95 * kZ95;
    const double centre = (p + z2 / (2.0 * n)) / (1.0 + z2 / n);
    const double half = kZ95 / (1.0 + z2 / n) * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n));
    // At 0 or all the bound is exact; rounding must not move it past the rate.
    return {part == 0U ? 0.0 : std::max(0.0, centre - half),
            part == whole ? 1.0 : std::min(1.0, centre + half)};
}

Percentiles PercentilesOf(std::vector<double> values)
{
    Percentiles out;
    if (values.empty()) {
        return out;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const auto rank = [&](double fraction) {
        const auto at = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(n)));
        return values[std::clamp<std::size_t>(at, 1U, n) - 1U];
    };
    out.count = static_cast<unsigned>(n);
    out.min = values.front();
    out.p5 = rank(0.05);
    out.p50 = rank(0.50);
    out.p95 = rank(0.95);
    out.max = values.back();
    return out;
}

double SliceChiSquare(const std::vector<BenchOutcome>& benches, unsigned slices)
{
    std::vector<double> runs(slices, 0.0);
    std::vector<double> failures(slices, 0.0);
    double all_runs = 0.0;
    double all_failures = 0.0;
    for (const BenchOutcome& bench : benches) {
        runs[bench.slice] += bench.runs;
        failures[bench.slice] += bench.failures;
        all_runs += bench.runs;
        all_failures += bench.failures;
    }
    if (all_failures == 0.0 || all_failures == all_runs) {
        return 0.0;
    }
    const double rate = all_failures / all_runs;
    double chi = 0.0;
    for (unsigned s = 0; s < slices; ++s) {
        if (runs[s] > 0.0) {
            const double expected = runs[s] * rate;
            chi += (failures[s] - expected) * (failures[s] - expected) / (expected * (1.0 - rate));
        }
    }
    return chi;
}

double PermutationP(const std::vector<BenchOutcome>& benches, unsigned slices, uint64_t seed)
{
    const double observed = SliceChiSquare(benches, slices);
    if (observed == 0.0) {
        return 1.0;
    }
    std::vector<BenchOutcome> dealt = benches;
    uint64_t state = seed;
    unsigned at_least = 0;
    // Within a rounding of the observed value counts as equal.
    const double bar = observed * (1.0 - 1e-9);
    for (unsigned deal = 0; deal < kDeals; ++deal) {
        // Fisher-Yates over the outcomes; the slices stay where they are.
        for (std::size_t k = dealt.size(); k > 1U; --k) {
            state = Mix(state);
            const std::size_t j = state % k;
            std::swap(dealt[k - 1U].runs, dealt[j].runs);
            std::swap(dealt[k - 1U].failures, dealt[j].failures);
        }
        at_least += SliceChiSquare(dealt, slices) >= bar ? 1U : 0U;
    }
    return (1.0 + at_least) / (1.0 + kDeals);
}

}  // namespace campaign
