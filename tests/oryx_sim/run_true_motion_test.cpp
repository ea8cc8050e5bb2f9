// Whole bench sessions through oryx-sim: what the motor truly did during each run, from
// the trace, against the command (the console shows only what the firmware measured).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TrueRun {
    double seconds;
    double output_moved_deg;
    double second_half_output_rpm;
};

// The runs of a trace: each stretch of rows with a gate driven.
std::vector<TrueRun> TrueRunsOf(const std::string& trace_path)
{
    std::ifstream file(trace_path);
    std::string line;
    std::getline(file, line);
    struct Row {
        double t;
        double angle_deg;
    };
    std::vector<TrueRun> runs;
    std::vector<Row> run;
    const auto finish = [&] {
        if (run.size() < 2U) {
            run.clear();
            return;
        }
        const Row& first = run.front();
        const Row& last = run.back();
        std::size_t middle = 0;
        while (run[middle].t < (first.t + last.t) / 2.0) {
            ++middle;
        }
        runs.push_back(TrueRun{
            last.t - first.t, last.angle_deg - first.angle_deg,
            (last.angle_deg - run[middle].angle_deg) / 360.0 / ((last.t - run[middle].t) / 60.0)});
        run.clear();
    };
    while (std::getline(file, line)) {
        std::stringstream fields(line);
        std::string field;
        std::vector<std::string> cells;
        while (std::getline(fields, field, ',')) {
            cells.push_back(field);
        }
        if (cells.size() != 14U) {
            continue;
        }
        if (cells[12] == "1") {
            run.push_back(Row{std::stod(cells[0]), std::stod(cells[2])});
        } else {
            finish();
        }
    }
    finish();
    return runs;
}

std::vector<TrueRun> Session(const std::string& name, const std::string& commands)
{
    // The process id keeps sessions of test runs side by side (two checkouts) apart.
    const std::string dir = ::testing::TempDir() + "oryx_" + std::to_string(::getpid()) + "_";
    const std::string script = dir + name + ".script";
    const std::string trace = dir + name + ".csv";
    std::ofstream(script) << "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\n"
                             "expect ZERO PASS\n"
                          << commands;
    const std::string command = std::string(ORYX_SIM_PATH) + " --script " + script + " --trace " +
                                trace + " > " + dir + name + ".out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<TrueRun> runs = TrueRunsOf(trace);
    std::remove(script.c_str());
    std::remove(trace.c_str());
    return runs;
}

std::string Confirmed(const std::string& command, const std::string& end)
{
    return "send " + command + "\\r\nexpect ARMED\nsend Y\nexpect " + end +
           "\nexpect READY AGAIN\n";
}

// A settled move has turned the output by the command within one output degree.
TEST(RunTrueMotionTest, MovesTurnTheOutputByTheCommand)
{
    const std::vector<TrueRun> runs =
        Session("moves", Confirmed("A30", "reason=DONE_SETTLED result=PASS") +
                             Confirmed("B90", "reason=DONE_SETTLED result=PASS"));
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_NEAR(runs[0].output_moved_deg, 30.0, 1.0);
    EXPECT_NEAR(runs[1].output_moved_deg, -90.0, 1.0);
}

// A speed run holds the commanded output speed over the second half of its 10 s.
TEST(RunTrueMotionTest, SpeedRunsHoldTheCommandedSpeed)
{
    const std::vector<TrueRun> runs =
        Session("speeds", Confirmed("R50", "reason=SPEED_DURATION_DONE result=PASS 11000"));
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_NEAR(runs[0].seconds, 10.05, 0.01);
    EXPECT_NEAR(runs[0].second_half_output_rpm, -50.0, 2.5);
}

}  // namespace
