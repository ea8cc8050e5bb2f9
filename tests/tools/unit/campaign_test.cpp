// The campaign's own parts: its distributions file, its statistics (intervals,
// percentiles and the bench-level permutation test that ranks the parameters), the
// commands it accepts, and the tally of runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "campaign_run.h"
#include "distributions.h"
#include "stats.h"
#include "tally.h"

namespace {

std::string SourcePath(const std::string& relative)
{
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/" + relative;
}

std::string WrittenFile(const std::string& name, const std::string& text)
{
    const std::string path =
        ::testing::TempDir() + "oryx_campaign_test_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(WilsonTest, KnownIntervalsAndTheEnds)
{
    struct Case {
        unsigned part, whole;
        double low, high;
    };
    for (const Case& c : std::vector<Case>{{5, 6, 0.4365, 0.9699},
                                           {0, 10, 0.0, 0.2775},
                                           {10, 10, 0.7225, 1.0},
                                           {30, 600, 0.03525, 0.07048},
                                           {0, 0, 0.0, 1.0}}) {
        const campaign::Interval interval = campaign::Wilson(c.part, c.whole);
        EXPECT_NEAR(interval.low, c.low, 5e-5) << c.part << "/" << c.whole;
        EXPECT_NEAR(interval.high, c.high, 5e-5) << c.part << "/" << c.whole;
    }
}

TEST(PercentilesTest, NearestRankOfUnsortedValues)
{
    std::vector<double> values;
    for (int k = 100; k >= 1; --k) {
        values.push_back(k);
    }
    const campaign::Percentiles p = campaign::PercentilesOf(values);
    EXPECT_EQ(p.count, 100U);
    EXPECT_EQ(p.min, 1.0);
    EXPECT_EQ(p.p5, 5.0);
    EXPECT_EQ(p.p50, 50.0);
    EXPECT_EQ(p.p95, 95.0);
    EXPECT_EQ(p.max, 100.0);
    EXPECT_EQ(campaign::PercentilesOf({7.0}).p5, 7.0);
    EXPECT_EQ(campaign::PercentilesOf({}).count, 0U);
}

// Forty benches of three runs, eight to a slice.
std::vector<campaign::BenchOutcome> Benches(const std::vector<unsigned>& failures)
{
    std::vector<campaign::BenchOutcome> benches;
    for (unsigned b = 0; b < failures.size(); ++b) {
        benches.push_back(
            {3U, failures[b], b * campaign::kSlices / static_cast<unsigned>(failures.size())});
    }
    return benches;
}

TEST(PermutationTest, TwoBadBenchesInOneSliceDoNotOutrankABroadTrend)
{
    // 5 failures of 6 runs from two benches of slice 4, none elsewhere: the slice's run
    // rate is 83 %, but two failing benches fall into one slice by chance about once in
    // five deals.
    std::vector<unsigned> clustered(40, 0U);
    clustered[28] = 3U;
    clustered[29] = 2U;
    // One failure on 0, 2, 4, 6 and 8 of the eight benches of slices 1 to 5.
    std::vector<unsigned> trend(40, 0U);
    for (unsigned b = 0; b < trend.size(); ++b) {
        trend[b] = b % 8U < 2U * (b / 8U) ? 1U : 0U;
    }
    const double clustered_p = campaign::PermutationP(Benches(clustered), campaign::kSlices, 1U);
    const double trend_p = campaign::PermutationP(Benches(trend), campaign::kSlices, 1U);
    EXPECT_GT(clustered_p, 0.05);
    EXPECT_LT(trend_p, campaign::FollowBar(24));
    // A run-level chi-square would rank them the other way round.
    EXPECT_GT(campaign::SliceChiSquare(Benches(clustered), campaign::kSlices),
              campaign::SliceChiSquare(Benches(trend), campaign::kSlices));
    // The same seed deals the same; nothing failed or everything failed tells nothing.
    EXPECT_EQ(campaign::PermutationP(Benches(trend), campaign::kSlices, 1U), trend_p);
    EXPECT_EQ(campaign::PermutationP(Benches(std::vector<unsigned>(40, 0U)), campaign::kSlices, 1U),
              1.0);
    EXPECT_EQ(campaign::PermutationP(Benches(std::vector<unsigned>(40, 3U)), campaign::kSlices, 1U),
              1.0);
}

TEST(TallyTest, CountsBenchesAndTakesFiguresOfPassedRunsOnly)
{
    const std::vector<campaign::Parameter> parameters = {
        {"drivetrain", "backlash_deg", "deg", 0.0, 1.0, false, "play"}};
    std::vector<campaign::DrawnBench> benches;
    for (const double value : {0.1, 0.5, 0.9}) {
        benches.push_back({{value}, {0.0, 0.0}});
    }
    std::vector<campaign::RunRecord> runs;
    for (unsigned b = 0; b < 3; ++b) {
        for (unsigned a = 0; a < 2; ++a) {
            campaign::RunRecord run;
            run.bench = b;
            run.angle_index = a;
            run.command = "A30";
            run.passed = !(b == 2 && a == 1);
            run.ending = run.passed ? "DONE_SETTLED" : "NO_SETTLE_DYNAMIC_TIMEOUT";
            run.figures[campaign::kSettleTime] = run.passed ? 1.0 + b : 40.0;
            runs.push_back(run);
        }
    }
    const campaign::Tally tally = campaign::TallyRuns(runs, benches, parameters, {"A30"}, 1U);
    const campaign::CommandTally& a30 = tally.commands.at(0);
    EXPECT_EQ(a30.runs, 6U);
    EXPECT_EQ(a30.passes, 5U);
    EXPECT_EQ(a30.benches, 3U);
    EXPECT_EQ(a30.failing_benches, 1U);
    EXPECT_EQ(a30.endings.at("NO_SETTLE_DYNAMIC_TIMEOUT"), 1U);
    EXPECT_EQ(a30.figures[campaign::kSettleTime].count, 5U);
    EXPECT_EQ(a30.figures[campaign::kSettleTime].max, 3.0);
    EXPECT_EQ(a30.figures[campaign::kSteadyError].count, 0U);
    const campaign::Slice& worst = tally.clusters.at(0).Worst();
    EXPECT_EQ(worst.failures, 1U);
    EXPECT_EQ(worst.runs, 2U);
    EXPECT_EQ(worst.failing_benches, 1U);
}

TEST(CommandTest, TheFirmwaresFormsAndNoOthers)
{
    for (const char* good : {"A1", "A360", "B090", "F075", "R1", "F75", "A007"}) {
        EXPECT_TRUE(campaign::ValidCommand(good)) << good;
    }
    for (const char* bad :
         {"", "A", "A0", "A000", "A361", "F76", "A0001", "a30", "F7 5", "X30", "A30\r", "H"}) {
        EXPECT_FALSE(campaign::ValidCommand(bad)) << bad;
    }
}

TEST(DistributionsTest, TheTreesFileReadsInItsOrderAndDrawsWithinTheRanges)
{
    const auto parameters =
        campaign::ReadDistributions(SourcePath("tools/campaign/distributions.toml"));
    ASSERT_GE(parameters.size(), 20U);
    EXPECT_EQ(campaign::Name(parameters.front()), "drivetrain.coulomb_friction_mnm");
    const campaign::DrawnBench bench = campaign::DrawBench(parameters, 7U, 3U, 2U);
    const campaign::DrawnBench again = campaign::DrawBench(parameters, 7U, 3U, 2U);
    EXPECT_EQ(bench.values, again.values);
    EXPECT_NE(bench.values, campaign::DrawBench(parameters, 7U, 4U, 2U).values);
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        EXPECT_GE(bench.values[k], parameters[k].low) << campaign::Name(parameters[k]);
        EXPECT_LE(bench.values[k], parameters[k].high) << campaign::Name(parameters[k]);
    }
}

TEST(DistributionsTest, FilesOfAnotherFormAreRefusedWithTheReason)
{
    const std::string good =
        "name = \"motor.resistance_ohm\"\nunit = \"ohm\"\nlow = 0.8\n"
        "high = 1.4\ndistribution = \"uniform\"\nwhy = \"tolerance\"\n";
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return "[[parameter]]\n" + text;
    };
    struct Case {
        std::string text;
        std::string reason;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"[[parameter]]\n" + good, ""},
        {with("low = 0.8", "low = 0"), ""},
        {"", "no [[parameter]]"},
        {"[motor]\nx = 1\n", "unknown key 'motor'"},
        {with("why", "colour = 1\nwhy"), "unknown field 'colour'"},
        {with("motor.resistance_ohm", "resistance_ohm"), "is not SECTION.KEY"},
        {with("motor.resistance_ohm", "motor.Resistance"), "is not SECTION.KEY"},
        {with("low = 0.8", "low = 1.4"), "low must be below high"},
        {with("low = 0.8", "low = nan"), "must be finite"},
        {with("high = 1.4", "high = \"1.4\""), "needs high as a number"},
        {with("\"uniform\"", "\"normal\""), "uniform or log-uniform"},
        {with("low = 0.8\nhigh = 1.4\ndistribution = \"uniform\"",
              "low = 0.0\nhigh = 1.4\ndistribution = \"log-uniform\""),
         "log-uniform range must be above 0"},
        {with("tolerance", "a | b"), "without | or `"},
        {with("tolerance", std::string(201, 'x')), "1..200 printable"},
        {"[[parameter]]\n" + good + "[[parameter]]\n" + good, "is given twice"},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string path = WrittenFile("d" + std::to_string(k) + ".toml", cases[k].text);
        if (cases[k].reason.empty()) {
            EXPECT_NO_THROW(campaign::ReadDistributions(path)) << cases[k].text;
            continue;
        }
        try {
            campaign::ReadDistributions(path);
            ADD_FAILURE() << "accepted:\n" << cases[k].text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(cases[k].reason), std::string::npos)
                << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(path, 0), 0U) << error.what();
        }
    }
}

}  // namespace
