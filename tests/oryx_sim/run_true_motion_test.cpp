// Whole bench sessions through oryx-sim: what the motor truly did during each run, from
// the trace, against the command (the console shows only what the firmware measured).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "traced_session.h"

namespace {

struct TrueRun {
    double seconds;
    double output_moved_deg;
    double second_half_output_rpm;
};

// What the motor truly did in each run of a session: each stretch of the trace with a
// gate driven (of two rows at least), from its time and output angle.
std::vector<TrueRun> Session(const std::string& name, const std::string& commands)
{
    std::vector<TrueRun> runs;
    for (const auto& stretch : GatedStretchesOfSession(name, "", commands)) {
        if (stretch.size() < 2U) {
            continue;
        }
        const auto t = [&](std::size_t i) { return std::stod(stretch[i][0]); };
        const auto angle_deg = [&](std::size_t i) { return std::stod(stretch[i][2]); };
        const std::size_t last = stretch.size() - 1U;
        std::size_t middle = 0;
        while (t(middle) < (t(0) + t(last)) / 2.0) {
            ++middle;
        }
        runs.push_back(TrueRun{
            t(last) - t(0), angle_deg(last) - angle_deg(0),
            (angle_deg(last) - angle_deg(middle)) / 360.0 / ((t(last) - t(middle)) / 60.0)});
    }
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

// The run line on standard error for a run stopped within its first PWM periods: its
// gates were driven for those periods (0.17 ms), not "never", and not "0.000 s"; a run
// refused before its gates came on says never.
TEST(RunTrueMotionTest, AShortRunSaysHowLongItsGatesWereDriven)
{
    const std::string dir = ::testing::TempDir() + "oryx_" + std::to_string(::getpid()) + "_";
    const std::string script = dir + "short_runs.script";
    const std::string lines = dir + "short_runs.err";
    std::ofstream(script) << "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\n"
                             "expect ZERO PASS\nfault adc-enable-fail\n"
                          << Confirmed("F20", "reason=PWM_ADC_START")
                          << "clear adc-enable-fail\nfault tim1-update-lost\n"
                          << Confirmed("A30", "reason=PWM_UPDATE_TIMEOUT");
    const std::string command =
        std::string(ORYX_SIM_PATH) + " --script " + script + " > /dev/null 2> " + lines;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(lines);
    std::vector<std::string> runs;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("oryx-sim: run: ", 0) == 0U) {
            runs.push_back(line);
        }
    }
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_NE(runs[0].find("gates never driven"), std::string::npos) << runs[0];
    double driven_ms = 0.0;
    ASSERT_EQ(std::sscanf(runs[1].c_str(), "oryx-sim: run: gates driven %lf ms", &driven_ms), 1)
        << runs[1];
    // Four samples at 20 kHz: between three and four PWM periods of 50 us.
    EXPECT_GT(driven_ms, 0.15);
    EXPECT_LT(driven_ms, 0.2);
}

}  // namespace
