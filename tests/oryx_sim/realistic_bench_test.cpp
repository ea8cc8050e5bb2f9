// The realistic bench profile through oryx-sim and its trace: the gear's play shows as
// the output lagging the motor by the backlash on a reversal, and regeneration in a
// move's deceleration raises the bus, which the default bench holds stiff.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    // The process id keeps the files of test runs side by side (two checkouts) apart.
    const std::string dir = ::testing::TempDir() + "oryx_" + std::to_string(::getpid()) + "_";
    const std::string script = dir + name + ".script";
    const std::string trace = dir + name + ".csv";
    std::ofstream(script) << "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\n"
                             "expect ZERO PASS\n"
                          << commands;
    const std::string here = __FILE__;
    const std::string root = here.substr(0, here.rfind("/tests/"));
    const std::string command = "cd " + root + " && " + ORYX_SIM_PATH + " --script " + script +
                                " " + bench_args + " --trace " + trace + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(trace);
    std::string line;
    std::getline(file, line);
    std::vector<std::vector<Row>> runs(1);
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            cells.push_back(field);
        }
        if (cells.size() != 14U) {
            continue;
        }
        if (cells[12] == "1") {
            runs.back().push_back(Row{std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[3]),
                                      std::stod(cells[13])});
        } else if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    if (runs.back().empty()) {
        runs.pop_back();
    }
    std::remove(script.c_str());
    std::remove(trace.c_str());
    return runs;
}

const char* const kA90 = "send A90\\r\nexpect ARMED\nsend Y\nexpect READY AGAIN\n";

double Lag(const Row& row)
{
    return row.motor_deg / 8.0 - row.output_deg;
}

TEST(RealisticBenchTest, TheOutputLagsByTheBacklashAndTheBusRisesOnDeceleration)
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

    // The supply takes nothing back: the deceleration charges the 470 uF bus capacitor.
    EXPECT_NEAR(run.front().bus_v, 48.0, 0.02);
    const auto peak = std::max_element(
        run.begin(), run.end(), [](const Row& a, const Row& b) { return a.bus_v < b.bus_v; });
    EXPECT_GT(peak->bus_v, 48.1);
    ASSERT_GE(peak - run.begin(), 50);
    EXPECT_LT(peak->motor_rpm, (peak - 50)->motor_rpm) << "5 ms before the peak it ran faster";
    EXPECT_GT(peak->motor_rpm, 0.0);

    const auto stiff = GatedRuns("default_a90", "", kA90);
    ASSERT_EQ(stiff.size(), 1U);
    for (const Row& row : stiff[0]) {
        ASSERT_NEAR(Lag(row), 0.0, 1e-4);
        ASSERT_EQ(row.bus_v, 48.0);
    }
}

}  // namespace
