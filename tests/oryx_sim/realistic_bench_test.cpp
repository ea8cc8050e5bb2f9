// The realistic bench profile through oryx-sim and its trace: the gear's play shows as
// the output lagging the motor by the backlash on a reversal, the output comes to rest
// inside the play after a run, braking an overhauling load raises the bus, which the
// default bench holds stiff, and stiff gears stay bounded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "traced_session.h"

namespace {

struct Row {
    double motor_deg;
    double output_deg;
    double motor_rpm;
    double bus_v;
};

// The rows of each stretch with a gate driven, after `commands` on a fresh bench.
std::vector<std::vector<Row>> GatedRuns(const std::string& name, const std::string& bench_args,
                                        const std::string& commands)
{
    std::vector<std::vector<Row>> runs;
    for (const auto& stretch : GatedStretchesOfSession(name, bench_args, commands)) {
        std::vector<Row>& run = runs.emplace_back();
        for (const TraceCells& cells : stretch) {
            run.push_back(Row{std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[3]),
                              std::stod(cells[13])});
        }
    }
    return runs;
}

const char* const kA90 = "send A90\\r\nexpect ARMED\nsend Y\nexpect READY AGAIN\n";

double Lag(const Row& row)
{
    return row.motor_deg / 8.0 - row.output_deg;
}

TEST(RealisticBenchTest, TheOutputLagsByTheBacklashWhichTheDefaultBenchHasNot)
{
    const auto rough = GatedRuns("realistic_a90", "--bench bench/profiles/realistic.toml", kA90);
    ASSERT_EQ(rough.size(), 1U);
    const std::vector<Row>& run = rough[0];
    // Accelerating, the motor pushes the output forward; decelerating, the output runs on
    // into the other flank: the lag swings by the 0.25 deg play, plus the gear's twist.
    const auto [low, high] = std::minmax_element(
        run.begin(), run.end(), [](const Row& a, const Row& b) { return Lag(a) < Lag(b); });
    EXPECT_GT(Lag(*high) - Lag(*low), 0.25);
    EXPECT_LT(Lag(*high) - Lag(*low), 0.32);

    const auto stiff = GatedRuns("default_a90", "", kA90);
    ASSERT_EQ(stiff.size(), 1U);
    for (const Row& row : stiff[0]) {
        ASSERT_NEAR(Lag(row), 0.0, 1e-4);
        ASSERT_EQ(row.bus_v, 48.0);
    }
}

// After a run the output comes to rest inside the play: its own friction takes the
// bounce out of it within a second of the gates going off, where without it it rattled
// across the play for seconds.
TEST(RealisticBenchTest, AfterARunTheOutputComesToRestInsideThePlay)
{
    const auto rows =
        RowsOfSession("realistic_rest", "--bench bench/profiles/realistic.toml",
                      "send R50\\r\nexpect ARMED\nsend Y\nexpect READY AGAIN\nwait 2000\n");
    std::size_t last_gated = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][12] == "1") {
            last_gated = i;
        }
    }
    ASSERT_GT(last_gated, 0U);
    ASSERT_GT(rows.size(), last_gated + 15000U);  // 1.5 s after the run
    for (std::size_t i = last_gated + 10000U; i < rows.size(); ++i) {
        ASSERT_EQ(std::stod(rows[i][4]), 0.0) << rows[i][0] << " s: the output still turns";
        ASSERT_EQ(std::stod(rows[i][3]), 0.0) << rows[i][0] << " s: the motor still turns";
        const Row row{std::stod(rows[i][1]), std::stod(rows[i][2]), 0.0, 0.0};
        ASSERT_LE(std::fabs(Lag(row)), 0.125 + 0.001) << rows[i][0];
    }
}

// The supply takes nothing back: an overhauling load (0.4 Nm forward on the output at
// F20) makes the motor brake harder than the bleeder takes (0.23 W at 48 V), which
// charges the 470 uF bus capacitor far above the source; the default bench holds the
// bus stiff.
TEST(RealisticBenchTest, RegenerationChargesTheBusCapacitor)
{
    const char* const kBraking =
        "fault load-torque 0.4\nsend F20\\r\nexpect ARMED\nsend Y\nexpect SPEED LOOP ALL OFF: "
        "direction=FORWARD reason=SPEED_DURATION_DONE result=PASS\nexpect READY AGAIN\n";
    const auto rough =
        GatedRuns("realistic_braking", "--bench bench/profiles/realistic.toml", kBraking);
    ASSERT_EQ(rough.size(), 1U);
    const std::vector<Row>& run = rough[0];
    EXPECT_NEAR(run.front().bus_v, 48.0, 0.02);
    const auto peak = std::max_element(
        run.begin(), run.end(), [](const Row& a, const Row& b) { return a.bus_v < b.bus_v; });
    EXPECT_GT(peak->bus_v, 52.0);
    EXPECT_GT(peak - run.begin(), static_cast<std::ptrdiff_t>(run.size() / 2U)) << "it rises";

    const auto stiff = GatedRuns("default_braking", "", kBraking);
    ASSERT_EQ(stiff.size(), 1U);
    for (const Row& row : stiff[0]) {
        ASSERT_EQ(row.bus_v, 48.0);
    }
}

// Stiff gears with little or no damping, with and without play: A90 settles and the
// twist stays a fraction of a degree (the coupling's energy cannot grow); a gear too
// stiff for the step is refused with the reason.
TEST(RealisticBenchTest, StiffAndUndampedGearsRunWithoutGrowth)
{
    struct Case {
        const char* name;
        double backlash_deg;
        double stiffness;
        double damping_ratio;
    };
    const Case cases[] = {{"stiff_1e5_z002", 0.0, 1e5, 0.02},
                          {"stiff_2e5_z004", 0.0, 2e5, 0.04},
                          {"stiff_1e5_z0", 0.0, 1e5, 0.0},
                          {"stiff_2e5_z0_play", 0.25, 2e5, 0.0}};
    for (const Case& c : cases) {
        const std::string bench = ::testing::TempDir() + c.name + ".toml";
        std::ofstream(bench) << "[drivetrain]\nbacklash_deg = " << c.backlash_deg
                             << "\ntorsional_stiffness_nm_per_rad = " << c.stiffness
                             << "\ntorsional_damping_ratio = " << c.damping_ratio << "\n";
        const auto runs = GatedRuns(
            c.name, "--bench " + bench,
            "send A90\\r\nexpect ARMED\nsend Y\nexpect POSITION LOOP ALL OFF: direction=FORWARD "
            "reason=DONE_SETTLED result=PASS\nexpect READY AGAIN\n");
        ASSERT_EQ(runs.size(), 1U) << c.name;
        double widest = 0.0;
        for (const Row& row : runs[0]) {
            widest = std::max(widest, std::fabs(Lag(row)));
        }
        EXPECT_LT(widest, c.backlash_deg / 2.0 + 0.01)
            << c.name << ": half the play, a small twist";
        std::remove(bench.c_str());
    }

    const std::string bench = ::testing::TempDir() + "too_stiff.toml";
    const std::string said = ::testing::TempDir() + "too_stiff.txt";
    std::ofstream(bench) << "[drivetrain]\ntorsional_stiffness_nm_per_rad = 1e6\n";
    const std::string command =
        std::string(ORYX_SIM_PATH) + " --bench " + bench + " --until 1 2> " + said;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::stringstream text;
    text << std::ifstream(said).rdbuf();
    EXPECT_NE(text.str().find("within 0.4 %"), std::string::npos) << text.str();
    std::remove(bench.c_str());
    std::remove(said.c_str());
}

}  // namespace
