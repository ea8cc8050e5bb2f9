// The campaign's lines and its table of results: the lines read back to what was
// written, a line of another form is refused with the reason, and the table is the same
// however its results are split, ordered or repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "campaign_lines.h"
#include "campaign_steps.h"
#include "progress.h"

namespace {

campaign::Plan TestPlan(uint64_t seed = 5U)
{
    campaign::CampaignSetup setup;
    setup.command_line = "oryx-campaign --benches 3 --angles 2";
    setup.base_bench = "bench/profiles/realistic.toml";
    setup.distributions = "tools/campaign/distributions.toml";
    setup.parameters = {{"drivetrain", "backlash_deg", "deg", 0.0, 0.5, false, "wear"},
                        {"motor", "resistance_ohm", "ohm", 0.8, 1.4, true, "tolerance"}};
    setup.seed = seed;
    setup.benches = 3;
    setup.start_angles = 2;
    setup.commands = {"A30", "F20"};
    return campaign::MakePlan(setup, "[motor]\n");
}

// A result of each planned run, failing the odd ones, with figures of awkward doubles.
std::vector<campaign::RunResult> ResultsOf(const campaign::Plan& plan)
{
    std::vector<campaign::RunResult> results;
    for (const campaign::PlannedRun& run : campaign::PlannedRuns(plan)) {
        campaign::RunResult result{
            plan.id, run.run, campaign::Digest(campaign::RunLine(run)), run.command, {}};
        result.ending.passed = run.run % 2U == 0U;
        result.ending.ending = result.ending.passed ? "DONE_SETTLED" : "NO_MOTION_1S";
        result.ending.figures[campaign::kSettleTime] = 0.1 + 0.2 + static_cast<double>(run.run);
        result.ending.figures[campaign::kOvershoot] = 1.0 / 3.0;
        results.push_back(result);
    }
    return results;
}

TEST(CampaignLinesTest, EveryLineReadsBackToWhatWasWritten)
{
    const campaign::Plan plan = TestPlan();
    const campaign::Plan header = campaign::ReadHeaderLine(campaign::HeaderLine(plan));
    EXPECT_EQ(header.id, plan.id);
    EXPECT_EQ(campaign::HeaderLine(header), campaign::HeaderLine(plan));
    EXPECT_NE(TestPlan(6U).id, plan.id);
    const std::vector<campaign::PlannedRun> runs = campaign::PlannedRuns(plan);
    ASSERT_EQ(runs.size(), 12U);
    EXPECT_EQ(runs[5].bench, 1U);
    EXPECT_EQ(runs[5].angle_index, 0U);
    EXPECT_EQ(runs[5].command, "F20");
    for (const campaign::PlannedRun& run : runs) {
        const campaign::PlannedRun back = campaign::ReadRunLine(campaign::RunLine(run));
        EXPECT_EQ(back.values, run.values);  // exactly: the bench file is made of them
        EXPECT_EQ(back.start_angle_deg, run.start_angle_deg);
        EXPECT_EQ(campaign::RunLine(back), campaign::RunLine(run));
    }
    campaign::RunResult result = ResultsOf(plan)[3];
    for (const double awkward : {5e-324, 1e308, -0.0, 0.1 + 0.2, 123456789.123456789}) {
        result.ending.figures[campaign::kFinalError] = awkward;
        const campaign::RunResult back = campaign::ReadResultLine(campaign::ResultLine(result));
        EXPECT_EQ(back.ending.figures, result.ending.figures) << awkward;
        EXPECT_EQ(campaign::ResultLine(back), campaign::ResultLine(result));
    }
}

std::string Replaced(std::string line, const std::string& from, const std::string& to)
{
    const std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

struct Case {
    std::string line;
    const char* reason;
};

// Each case's line refused by `read`, its message naming the reason.
template <typename Read, std::size_t N>
void ExpectRefused(const Read& read, const Case (&cases)[N])
{
    for (const Case& c : cases) {
        try {
            read(c.line);
            ADD_FAILURE() << "taken: " << c.line.substr(0, 200);
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << error.what() << " for " << c.line.substr(0, 200);
        }
    }
}

TEST(CampaignLinesTest, LinesOfAnotherFormAreRefusedWithTheReason)
{
    const campaign::Plan plan = TestPlan();
    const std::string run = campaign::RunLine(campaign::PlannedRuns(plan)[1]);
    const std::string result = campaign::ResultLine(ResultsOf(plan)[1]);
    const std::string header = campaign::HeaderLine(plan);
    const Case run_cases[] = {
        {"", "not a JSON line"},
        {"[1]", "not a JSON object"},
        {Replaced(run, "\"bench\":0", "\"bench\":0,\"bench\":1"), "the field 'bench' twice"},
        {Replaced(run, "\"bench\":0", "\"benches\":0"), "no field 'bench'"},
        {Replaced(run, "\"bench\":0", "\"bench\":0,\"path\":\"/bin/sh\""), "unknown field 'path'"},
        {Replaced(run, "\"bench\":0", "\"bench\":\"0\""), "bench must be a whole number"},
        {Replaced(run, "\"bench\":0", "\"bench\":-1"), "bench must be a whole number"},
        {Replaced(run, "\"bench\":0", "\"bench\":100000"), "bench must be a whole number"},
        {Replaced(run, "\"command\":\"F20\"", "\"command\":\"F20; rm\""), "command must be"},
        {Replaced(run, "\"start_angle_deg\":", "\"start_angle_deg\":360,\"x\":"), "unknown"},
        {Replaced(run, "\"drivetrain.backlash_deg\"", "\"drivetrain.Backlash\""), "SECTION.KEY"},
        {Replaced(run, "\"plan\":\"", "\"plan\":\"x"), "plan must be 16 hex digits"},
        {Replaced(run, "\"values\":{", "\"values\":{\"a.b\":[[[1]]],"), "nested deeper"},
        {run + std::string(campaign::kLongestLine, ' '), "a line longer than"},
    };
    ExpectRefused([](const std::string& line) { campaign::ReadRunLine(line); }, run_cases);
    const Case result_cases[] = {
        {Replaced(result, "\"NO_MOTION_1S\"", "\"\\u001b[2J\""), "without control characters"},
        {Replaced(result, "\"NO_MOTION_1S\"", "\"no motion\""), "ending must be a word"},
        {Replaced(result, "\"passed\":false", "\"passed\":0"), "passed must be true or false"},
        {Replaced(result, "\"settle_time_s\"", "\"settle\""), "an unknown figure 'settle'"},
        {Replaced(result, "\"settle_time_s\":", "\"settle_time_s\":\"1\",\"x\":"),
         "must be a number"},
    };
    ExpectRefused([](const std::string& line) { campaign::ReadResultLine(line); }, result_cases);
    // A header edited after planning, or of a campaign that is no campaign.
    const Case header_cases[] = {
        {Replaced(header, "\"seed\":5", "\"seed\":6"), "its id does not match"},
        {Replaced(header, "\"benches\":3", "\"benches\":0"), "no benches"},
        {Replaced(header, "\"low\":0.8", "\"low\":-0.8"), "above 0"},
        {Replaced(header, "\"commands\":[\"A30\",\"F20\"]", "\"commands\":[\"A30\",\"A30\"]"),
         "twice"},
        {Replaced(header, "\"oryx_campaign_plan\":1", "\"oryx_campaign_plan\":2"), "format"},
    };
    ExpectRefused([](const std::string& line) { campaign::ReadHeaderLine(line); }, header_cases);
}

TEST(CampaignTableTest, SplitOrderedOrRepeatedTheSameTable)
{
    const campaign::Plan plan = TestPlan();
    const std::vector<campaign::RunResult> results = ResultsOf(plan);
    const campaign::Table whole = campaign::MakeTable(plan, results);
    ASSERT_TRUE(whole.missing.empty());
    EXPECT_NE(whole.markdown.find("12 runs, failed 6/12"), std::string::npos) << whole.markdown;
    std::vector<campaign::RunResult> shuffled(results.rbegin(), results.rend());
    shuffled.insert(shuffled.begin() + 3, results.begin(), results.begin() + 5);
    const campaign::Table again = campaign::MakeTable(plan, shuffled);
    EXPECT_EQ(again.markdown, whole.markdown);
    EXPECT_EQ(again.json, whole.json);

    std::vector<campaign::RunResult> lost = results;
    lost.erase(lost.begin() + 4, lost.begin() + 8);
    lost.erase(lost.begin() + 6);
    const campaign::Table partial = campaign::MakeTable(plan, lost);
    EXPECT_EQ(partial.missing, (std::vector<uint64_t>{4, 5, 6, 7, 10}));
    EXPECT_TRUE(partial.markdown.empty());
    EXPECT_EQ(campaign::MissingText(partial.missing, 12, 20), "4..7, 10 (5 of 12 runs)");
    EXPECT_EQ(campaign::MissingText(partial.missing, 12, 1), "4..7, ... (5 of 12 runs)");
}

TEST(CampaignTableTest, ResultsOfAnotherPlanOrRunOrEndingAreRefused)
{
    const campaign::Plan plan = TestPlan();
    const auto refused = [&plan](const campaign::RunResult& bad, const char* reason) {
        std::vector<campaign::RunResult> results = ResultsOf(plan);
        results.push_back(bad);
        try {
            campaign::MakeTable(plan, results);
            ADD_FAILURE() << "taken: " << campaign::ResultLine(bad);
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    };
    const campaign::RunResult good = ResultsOf(plan)[2];
    campaign::RunResult bad = ResultsOf(TestPlan(6U))[2];
    refused(bad, "of another plan");
    bad = good;
    bad.run = 12;
    refused(bad, "the plan has runs 0..11");
    bad = good;
    bad.run_line = ResultsOf(plan)[3].run_line;
    refused(bad, "its line was edited");
    bad = good;
    bad.ending.ending = "NO_MOTION_1S";
    refused(bad, "given twice with two endings");
    bad = good;
    bad.ending.figures[campaign::kSettleTime] = 9.0;
    refused(bad, "given twice with two endings");
}

TEST(ProgressTest, RunsRateAndTimeLeft)
{
    EXPECT_EQ(campaign::Progress::Line(0, 600, 0.0), "0/600 runs");
    EXPECT_EQ(campaign::Progress::Line(120, 600, 10.0), "120/600 runs, 12.0 runs/s, 40 s left");
    EXPECT_EQ(campaign::Progress::Line(50, 6050, 10.0),
              "50/6050 runs, 5.0 runs/s, 20 min 0 s left");
}

}  // namespace
