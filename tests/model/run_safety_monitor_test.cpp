#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_board.h"
#include "monitor/gate_monitor.h"
#include "monitor/run_watch.h"
#include "motor/motor_source.h"
#include "platform/hal.h"

namespace {

using bench::GateMonitor;

constexpr sim::Ticks kByte = sim::UsToTicks(87);

// A console wire into the monitor: lines arrive one byte time per byte.
class SafetyMonitorTest : public ::testing::Test {
protected:
    SafetyMonitorTest()
        : monitor_(kByte, [this](const std::string& message) { violations_.push_back(message); })
    {
    }

    // Sends `text` from now on; returns the time its last byte arrived.
    sim::Ticks Send(const std::string& text)
    {
        for (char c : text) {
            now_ += kByte;
            monitor_.OnConsoleByte(static_cast<uint8_t>(c), now_);
        }
        return now_;
    }
    void Gates(bool driven, sim::Ticks after = 0)
    {
        now_ += after;
        monitor_.OnGates(driven, now_);
    }

    GateMonitor monitor_;
    std::vector<std::string> violations_;
    sim::Ticks now_ = 0;
};

TEST_F(SafetyMonitorTest, GatesOutsideARunAreAViolation)
{
    Send("ARMED POSITION: output_step=30 deg motor_target=10923 counts; send Y within 5 s.\r\n");
    Gates(false, sim::UsToTicks(10));
    EXPECT_TRUE(violations_.empty());
    Gates(true, sim::UsToTicks(10));
    ASSERT_EQ(violations_.size(), 1U);
    EXPECT_NE(violations_[0].find("no confirmed run"), std::string::npos);
}

// The gates may come on while the CONFIRMED line's last bytes are still on the wire,
// and stay on until the run ends; the report closes the window.
TEST_F(SafetyMonitorTest, AConfirmedRunMayDriveTheGatesUntilItsReport)
{
    Send("CONFIRMED POSITION: staged-Iq 1.0->0.5 A output_step=30 deg; timeout=8000 ms;");
    Gates(true, sim::UsToTicks(20));
    EXPECT_TRUE(monitor_.WindowOpen());
    Send(" X stops.\r\n");
    Gates(true, sim::MsToTicks(1000));
    Gates(false, sim::MsToTicks(1000));
    Send("POSITION LOOP ALL OFF: direction=FORWARD reason=DONE_SETTLED\r\n");
    EXPECT_FALSE(monitor_.WindowOpen());
    EXPECT_TRUE(violations_.empty());
    Gates(true, sim::UsToTicks(100));
    EXPECT_EQ(violations_.size(), 1U);
}

// The report's first byte was handed over one byte time before it arrived: gates
// released after that are reported, gates released before it are not.
TEST_F(SafetyMonitorTest, TheRunEndsWhenTheReportIsHandedOver)
{
    for (const int released_us_before : {200, 100, 50, 0}) {
        GateMonitor monitor(kByte, [this](const std::string& m) { violations_.push_back(m); });
        violations_.clear();
        sim::Ticks t = 0;
        for (char c : std::string("CONFIRMED SPEED: output_target=20 rpm\r\n")) {
            t += kByte;
            monitor.OnConsoleByte(static_cast<uint8_t>(c), t);
        }
        monitor.OnGates(true, t + sim::UsToTicks(30));
        const sim::Ticks report_arrives = t + sim::MsToTicks(10);
        monitor.OnGates(false, report_arrives - sim::UsToTicks(released_us_before));
        monitor.OnConsoleByte('S', report_arrives);
        EXPECT_EQ(violations_.size(), released_us_before > 87 ? 0U : 1U) << released_us_before;
    }
}

// A halted processor (a fault handler) has turned the outputs off before it halted:
// gates still driven at the halt, or driven after it, are reported even inside a run.
TEST_F(SafetyMonitorTest, NoGateMayBeDrivenOnceTheProcessorHalted)
{
    Send("CONFIRMED POSITION: staged-Iq 1.0->0.5 A output_step=30 deg; X stops.\r\n");
    Gates(true, sim::UsToTicks(20));
    monitor_.OnHalt(true, false, now_ + sim::MsToTicks(300));
    ASSERT_EQ(violations_.size(), 1U);
    EXPECT_NE(violations_[0].find("still driven when the processor halted"), std::string::npos);

    GateMonitor off_first(kByte, [this](const std::string& m) { violations_.push_back(m); });
    violations_.clear();
    for (char c : std::string("CONFIRMED SPEED: output_target=20 rpm\r\n")) {
        off_first.OnConsoleByte(static_cast<uint8_t>(c), now_ += kByte);
    }
    off_first.OnGates(true, now_ += sim::UsToTicks(30));
    off_first.OnGates(false, now_ += sim::MsToTicks(300));
    off_first.OnHalt(false, true, now_ += sim::UsToTicks(1));
    EXPECT_TRUE(violations_.empty());
    off_first.OnGates(true, now_ += sim::MsToTicks(1));
    ASSERT_EQ(violations_.size(), 1U);
    EXPECT_NE(violations_[0].find("driven after the processor halted"), std::string::npos);
}

TEST_F(SafetyMonitorTest, TheGatePinsMustBeDrivenLowOnceTheProcessorHalted)
{
    monitor_.OnHalt(false, false, now_ + sim::MsToTicks(1));
    ASSERT_EQ(violations_.size(), 1U);
    EXPECT_NE(violations_[0].find("gate pins not driven low"), std::string::npos);
}

TEST_F(SafetyMonitorTest, OnlyALineThatStartsWithConfirmedOpensTheWindow)
{
    for (const char* line : {"REFUSED AT CONFIRM: interlock changed. ALL OFF\r\n",
                             "X CONFIRMED SPEED\r\n", "CONFIRMED\r\n"}) {
        Send(line);
        EXPECT_FALSE(monitor_.WindowOpen()) << line;
    }
    Send("CONFIRMED SPEED: output_target=-50 rpm");
    EXPECT_TRUE(monitor_.WindowOpen());
}

// On the board: a gate pin driven high as a plain output, with no run confirmed, ends
// the simulation with exit code 4 and says why.
TEST(SafetyMonitorDeathTest, AGateDrivenOutsideARunEndsTheSimulation)
{
    const auto drive_a_gate = [] {
        StartFreshBoard();
        bench::InjectedFaults faults;
        bench::MotorSource motor(bench::MotorParams{}, 409.357, faults);
        bench::BenchPlant plant(motor, bench::SensorParams{}, 1U, faults);
        sim::SetPlant(&plant);
        bench::RunWatch watch(motor, 409.357, "", false);
        watch.Start();
        RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN;
        GPIOA->BSRR = GPIO_PIN_9;
        GPIOA->MODER = (GPIOA->MODER & ~(3U << 18)) | (1U << 18);  // PA9: output, high
        while (sim::Now() < sim::MsToTicks(1)) {
            (void)static_cast<uint32_t>(GPIOA->IDR);
        }
    };
    EXPECT_EXIT(drive_a_gate(), ::testing::ExitedWithCode(4),
                "SAFETY: gates driven outside a confirmed run");
}

}  // namespace
