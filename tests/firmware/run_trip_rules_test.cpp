// The safety rules of a run's samples, on the simulated board with a scripted plant: a
// fault present at the first sample ends the run there, an X wins over any other trip
// of the same sample, a sample counts as late only more than 12,750 cycles after the
// one before, and the first PWM update's flag is cleared without losing another flag.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture_enc14_board.h"
#include "control/run_supervisor.h"
#include "power/current_protection.h"
#include "report/print_stats.h"
#include "stdout_capture.h"

namespace {

constexpr uint16_t kZero = 2048U;
constexpr uint32_t kCycleCounterOffset = 4U;  // DWT CYCCNT
constexpr uint32_t kAdcIsrOffset = 0U;        // ADC1 ISR
constexpr uint32_t kAdcJdr1Offset = 0x80U;    // ADC1 JDR1
constexpr uint32_t kTimSrOffset = 0x10U;      // TIM1 SR
constexpr uint32_t kTimUif = 1U << 0;

// `action(start)` once, when the plant learns that TIM1's counter started at `start`.
void AtCounterStart(ScriptedPlant& plant, std::function<void(sim::Ticks)> action)
{
    plant.on_pwm = [action, first = true](const sim::PwmState& state) mutable {
        if (state.counting && first) {
            first = false;
            action(state.since);
        }
    };
}

class RunTripRulesTest : public FirmwareBoardTest {
protected:
    void SetUp() override
    {
        FirmwareBoardTest::SetUp();
        current_offset = CurrentRaw_t{kZero, kZero, kZero};
        current_offset_valid = 1U;
        std::memset(&stats_, 0x5A, sizeof(stats_));
    }

    // The X (or x) reaches the receiver before the run starts: it waits in RDR.
    static void XWaiting(uint8_t x = 'X')
    {
        sim::UartHostSend(x);
        RunFor(sim::MsToTicks(1));
        ASSERT_NE(USART2->ISR & USART_ISR_RXNE_RXFNE, 0U);
    }

    // Runs A30 and returns the report's first two lines.
    std::string RunA30()
    {
        const HAL_StatusTypeDef status = Control_Run(CONTROL_MODE_POSITION, 1, 30, &stats_);
        StdoutCapture out;
        Control_PrintStats(1, status, &stats_);
        const std::string text = out.Text();
        const std::size_t second = text.find("\r\n");
        return text.substr(0, text.find("\r\n", second + 2U) + 2U);
    }

    SweepRunStats_t stats_;
};

// A fault already there at the run's first sample ends the run at that sample, before
// the first PWM update is looked for: the report shows adc=1, and with the timer's
// update flag lost as well the ending is still the fault's, never PWM_UPDATE_TIMEOUT.
TEST_F(RunTripRulesTest, AFaultAtTheFirstSampleEndsTheRunThereBeforeTheUpdateIsAwaited)
{
    struct Case {
        const char* what;
        std::function<void(ScriptedPlant&)> arrange;
        const char* ending;
    };
    const Case cases[] = {
        {"an X waiting", [](ScriptedPlant&) { XWaiting(); },
         "reason=USER_STOP result=STOPPED flags=0x0040 PB12_NOW=HIGH BIF_LATCHED=0"},
        {"an x waiting", [](ScriptedPlant&) { XWaiting('x'); },
         "reason=USER_STOP result=STOPPED flags=0x0040 PB12_NOW=HIGH BIF_LATCHED=0"},
        {"a byte lost to an overrun, which may have been an X",
         [](ScriptedPlant&) {
             TestFaults().uart_overrun = true;
             sim::UartHostSend('a');
             RunFor(sim::MsToTicks(1));
             ASSERT_NE(USART2->ISR & USART_ISR_ORE, 0U);
         },
         "reason=USER_STOP result=STOPPED flags=0x0040 PB12_NOW=HIGH BIF_LATCHED=0"},
        {"phase V 2.5 A (205 counts) on the first sample",
         [](ScriptedPlant& plant) {
             plant.adc = [](unsigned phase, uint32_t sample) {
                 return static_cast<uint16_t>(phase == 1U && sample == 0U ? kZero + 205U : kZero);
             };
         },
         "reason=CURRENT_BKIN result=ABORTED flags=0x0010 PB12_NOW=HIGH BIF_LATCHED=0"},
        {"PB12 low from 10 us after the counter starts, before the first sample",
         [](ScriptedPlant& plant) {
             AtCounterStart(plant, [](sim::Ticks start) {
                 sim::Schedule(start + sim::UsToTicks(10), [] { sim::SetOverCurrentLine(false); });
             });
         },
         "reason=CURRENT_BKIN result=ABORTED flags=0x0003 PB12_NOW=LOW BIF_LATCHED=1"},
        {"a 3 us low pulse of PB12 as the counter starts: the break flag alone",
         [](ScriptedPlant& plant) {
             AtCounterStart(plant, [](sim::Ticks start) {
                 sim::Schedule(start + sim::UsToTicks(1), [] { sim::SetOverCurrentLine(false); });
                 sim::Schedule(start + sim::UsToTicks(4), [] { sim::SetOverCurrentLine(true); });
             });
         },
         "reason=CURRENT_BKIN result=ABORTED flags=0x0002 PB12_NOW=HIGH BIF_LATCHED=1"},
    };
    for (const bool update_lost : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (update_lost ? ", update flag lost" : ""));
            TestFaults().tim1_update_lost = update_lost;
            c.arrange(plant_);
            const std::string report = RunA30();
            EXPECT_NE(report.find(std::string("POSITION LOOP ALL OFF: direction=FORWARD ") +
                                  c.ending + "\r\n"),
                      std::string::npos)
                << report;
            EXPECT_NE(report.find("POSITION LOOP LOG: adc=1 control=0 "), std::string::npos)
                << report;
            EXPECT_EQ(plant_.sample_times.size(), 1U) << "no sample taken after the first";
            ExpectGatePinsLow();
            TearDown();
            SetUp();
            plant_ = ScriptedPlant{};
        }
    }
}

// Until the first PWM update the samples are only checked; the fourth sample without
// one ends the run PWM_UPDATE_TIMEOUT with the timing bit, before any control step.
TEST_F(RunTripRulesTest, TheFourthSampleWithoutAPwmUpdateEndsTheRun)
{
    TestFaults().tim1_update_lost = true;
    const std::string report = RunA30();
    EXPECT_NE(report.find("POSITION LOOP ALL OFF: direction=FORWARD reason=PWM_UPDATE_TIMEOUT "
                          "result=ABORTED flags=0x0800 PB12_NOW=HIGH BIF_LATCHED=0\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("POSITION LOOP LOG: adc=4 control=0 "), std::string::npos) << report;
    EXPECT_EQ(plant_.sample_times.size(), 4U);
    ExpectGatePinsLow();
}

// An ADC that stops completing its sequences in a run ends it ADC_TIMEOUT with the ADC
// bit alone: here the 100th sequence is the last to complete, and adc=100.
TEST_F(RunTripRulesTest, AnAdcThatStopsCompletingEndsTheRunAdcTimeoutWithItsBit)
{
    plant_.on_sample = [](uint32_t sample) {
        if (sample == 99U) {
            TestFaults().adc_stall = true;
        }
    };
    const std::string report = RunA30();
    EXPECT_NE(report.find("POSITION LOOP ALL OFF: direction=FORWARD reason=ADC_TIMEOUT "
                          "result=ABORTED flags=0x0004 PB12_NOW=HIGH BIF_LATCHED=0\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("POSITION LOOP LOG: adc=100 "), std::string::npos) << report;
    ExpectGatePinsLow();
}

// The operator's X and any other trip in the same sample end the run as a stop, with
// the stop's bit alone: flags=0x0040, STOPPED.
TEST_F(RunTripRulesTest, AnXAndAnotherTripInTheSameSampleEndTheRunAsAStopWithItsBitAlone)
{
    XWaiting();
    plant_.adc = [](unsigned phase, uint32_t) {
        return static_cast<uint16_t>(phase == 0U ? kZero + 300U : kZero);
    };
    plant_.on_sample = [](uint32_t sample) {
        if (sample == 0U) {
            sim::SetOverCurrentLine(false);
        }
    };
    const std::string report = RunA30();
    EXPECT_NE(report.find("POSITION LOOP ALL OFF: direction=FORWARD reason=USER_STOP "
                          "result=STOPPED flags=0x0040 PB12_NOW=LOW BIF_LATCHED=0\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(stats_.fault_flags, 0x0040U);
    EXPECT_EQ(stats_.adc_samples, 1U);
}

// The cycle counter's reading that times each sample of a run (the one right after the
// sequence's flags are cleared), from the access log.
std::vector<uint32_t> SampleCycles(const std::vector<sim::RegisterAccess>& log)
{
    std::vector<uint32_t> cycles;
    for (std::size_t i = 1U; i < log.size(); ++i) {
        const sim::RegisterAccess& before = log[i - 1U];
        const sim::RegisterAccess& now = log[i];
        if (before.base == ADC1_BASE && before.offset == kAdcIsrOffset && before.write &&
            now.base == DWT_BASE && now.offset == kCycleCounterOffset && !now.write) {
            cycles.push_back(now.value);
        }
    }
    return cycles;
}

struct LateRun {
    uint32_t longest_interval = 0U;  // cycles between two samples' timing readings
    uint32_t timing_overruns = 0U;
    std::string reason;
};

// Runs A30 with the processor stalled right after it reads the first data register of
// the given samples (counted from 0: each is timed late by its stall), stopped by an X
// sent at sample 450.
struct Stall {
    uint32_t sample;
    uint64_t cycles;
};
LateRun RunWithStalls(ScriptedPlant& plant, std::vector<Stall> stalls)
{
    plant = ScriptedPlant{};
    plant.on_sample = [stalls](uint32_t sample) {
        for (const Stall& stall : stalls) {
            if (stall.sample == sample) {
                sim::StallProcessorAfterReads(&ADC1->JDR1, Cycles(stall.cycles), 1U);
            }
        }
        if (sample == 450U) {
            sim::UartHostSend('X');
        }
    };
    SweepRunStats_t stats;
    sim::StartAccessLog();
    (void)Control_Run(CONTROL_MODE_POSITION, 1, 30, &stats);
    const std::vector<uint32_t> cycles = SampleCycles(sim::StopAccessLog());
    LateRun run;
    for (std::size_t i = 1U; i < cycles.size(); ++i) {
        run.longest_interval = std::max(run.longest_interval, cycles[i] - cycles[i - 1U]);
    }
    run.timing_overruns = stats.timing_overruns;
    run.reason = stats.reason != nullptr ? stats.reason : "";
    return run;
}

// 75 us at 170 MHz: an interval of exactly 12,750 cycles is on time, 12,751 is late.
// Late samples count only in a row: one, or two with an on-time sample between them,
// are counted and the run goes on (here to the X's stop); two in a row end it
// ADC_MISSED at the second.
TEST_F(RunTripRulesTest, ASampleIsLateOnlyMoreThan12750CyclesAndTwoInARowEndTheRun)
{
    // The stall that makes the interval exactly 12,750 cycles, found from a first run
    // (the samples come every 8,496 cycles).
    const LateRun probe = RunWithStalls(plant_, {{400U, 4000U}});
    ASSERT_EQ(probe.reason, "USER_STOP");
    ASSERT_GT(probe.longest_interval, 8496U + 4000U - 100U);
    const uint64_t edge = 4000U + 12750U - probe.longest_interval;
    const uint64_t late = edge + 1U;

    const struct {
        const char* what;
        std::vector<Stall> stalls;
        uint32_t longest_interval;
        uint32_t timing_overruns;
        const char* reason;
    } cases[] = {
        {"12,750 cycles", {{400U, edge}}, 12750U, 0U, "USER_STOP"},
        {"12,751 cycles", {{400U, late}}, 12751U, 1U, "USER_STOP"},
        {"two late, one on time between", {{400U, late}, {402U, late}}, 12751U, 2U, "USER_STOP"},
        // The second stall also makes up for the first one's lead.
        {"two late in a row", {{400U, late}, {401U, 2U * late}}, 12751U, 2U, "ADC_MISSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const LateRun run = RunWithStalls(plant_, c.stalls);
        ASSERT_EQ(run.longest_interval, c.longest_interval);
        EXPECT_EQ(run.timing_overruns, c.timing_overruns);
        EXPECT_EQ(run.reason, c.reason);
    }
}

// The first PWM update's flag is cleared with one plain store of every flag but UIF
// (0x00F33FFE): the access before it is the single read of SR that saw UIF, so a break
// flag set in between cannot be lost.
TEST_F(RunTripRulesTest, TheFirstUpdatesClearIsOnePlainStoreThatLeavesEveryOtherFlag)
{
    plant_.on_sample = [](uint32_t sample) {
        if (sample == 20U) {
            sim::UartHostSend('X');
        }
    };
    SweepRunStats_t stats;
    sim::StartAccessLog();
    (void)Control_Run(CONTROL_MODE_POSITION, 1, 30, &stats);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    ASSERT_STREQ(stats.reason, "USER_STOP");
    // The first store to SR after the first sample's data was read.
    std::size_t first_data = log.size();
    std::size_t clear = log.size();
    for (std::size_t i = 0U; i < log.size(); ++i) {
        const sim::RegisterAccess& a = log[i];
        if (first_data == log.size() && a.base == ADC1_BASE && a.offset == kAdcJdr1Offset) {
            first_data = i;
        } else if (first_data < i && a.base == TIM1_BASE && a.offset == kTimSrOffset && a.write) {
            clear = i;
            break;
        }
    }
    ASSERT_LT(clear, log.size()) << "the run never cleared its first update";
    const sim::RegisterAccess& check = log[clear - 1U];
    EXPECT_TRUE(check.base == TIM1_BASE && check.offset == kTimSrOffset && !check.write &&
                (check.value & kTimUif) != 0U)
        << "the access before the clear is the read that saw UIF";
    const sim::RegisterAccess& next = log[clear];
    EXPECT_EQ(next.value, 0x00F33FFEU);
}

}  // namespace
