// An ADC that stops completing its sequences, as the run and the capture meet it: each
// gives up 10 ms after the last sequence that completed, stops the engine there and
// records why. The times are the board's, from the access log.
#include <cstring>
#include <vector>

#include "capture_enc14_board.h"
#include "control/run_supervisor.h"
#include "power/capture.h"
#include "power/current_protection.h"

namespace {

constexpr uint16_t kZero = 2048U;
constexpr uint32_t kAdcIsrOffset = 0x00U;   // ADC1 ISR
constexpr uint32_t kTimBdtrOffset = 0x44U;  // TIM1 BDTR

// How the run or the capture gave up, as the board saw it.
struct GiveUp {
    sim::Ticks after_last_sequence = 0U;  // from the last completed sequence to the stop
    bool angle_read = false;              // the last sample made a control step
};

// From the access log: the last read of ADC1 ISR that found JEOS set (in a wait it comes
// at the sequence's end) to the first store to TIM1 BDTR after it, which must clear MOE.
GiveUp GiveUpOf(const std::vector<sim::RegisterAccess>& log)
{
    std::size_t last_sequence = log.size();
    for (std::size_t i = 0U; i < log.size(); ++i) {
        const sim::RegisterAccess& a = log[i];
        if (a.base == ADC1_BASE && a.offset == kAdcIsrOffset && !a.write &&
            (a.value & ADC_ISR_JEOS) != 0U) {
            last_sequence = i;
        }
    }
    GiveUp give_up;
    if (last_sequence == log.size()) {
        ADD_FAILURE() << "no sequence completed";
        return give_up;
    }
    for (std::size_t i = last_sequence; i < log.size(); ++i) {
        const sim::RegisterAccess& a = log[i];
        give_up.angle_read = give_up.angle_read || a.base == SPI1_BASE;
        if (a.base == TIM1_BASE && a.offset == kTimBdtrOffset && a.write) {
            EXPECT_EQ(a.value & TIM_BDTR_MOE, 0U) << "the first store to BDTR clears MOE";
            give_up.after_last_sequence = a.at - log[last_sequence].at;
            return give_up;
        }
    }
    ADD_FAILURE() << "the stage was never switched off";
    return give_up;
}

// 10 ms, and at most 1 us more for a sample that is only checked: its checks before the
// wait begins (0.2 us), the board's steps of at most 0.5 us through a wait longer than
// 1 ms, one pass of the wait (two reads and a compare) and the stop's first store. A
// sample with a control step begins the wait only after the step, which must end within
// its PWM period of 50 us.
constexpr sim::Ticks kTimeOut = sim::UsToTicks(10'000);
constexpr sim::Ticks kChecksOnlyLongest = sim::UsToTicks(10'001);
constexpr sim::Ticks kControlStepLongest = sim::UsToTicks(10'001 + 50);

double Us(sim::Ticks ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(sim::kTicksPerUs);
}

class AdcTimeOutEndingTest : public FirmwareBoardTest {
protected:
    void SetUp() override
    {
        FirmwareBoardTest::SetUp();
        current_offset = CurrentRaw_t{kZero, kZero, kZero};
        current_offset_valid = 1U;
    }

    // The sequence of sample `last` (counted from 0) is the last one to complete.
    void StallAfter(uint32_t last)
    {
        TearDown();
        SetUp();
        plant_ = ScriptedPlant{};
        plant_.on_sample = [last](uint32_t sample) {
            if (sample == last) {
                TestFaults().adc_stall = true;
            }
        };
    }
};

TEST_F(AdcTimeOutEndingTest, ARunGivesUpTenMillisecondsAfterTheLastSequenceAsAdcTimeout)
{
    const struct {
        const char* what;
        ControlMode_t mode;
        uint32_t last;
        bool control_step;
    } cases[] = {
        {"position, a sample only checked", CONTROL_MODE_POSITION, 99U, false},
        {"speed, a sample only checked", CONTROL_MODE_SPEED, 99U, false},
        {"position, a sample with a control step", CONTROL_MODE_POSITION, 100U, true},
        {"speed, a sample with a control step", CONTROL_MODE_SPEED, 100U, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StallAfter(c.last);
        SweepRunStats_t stats;
        std::memset(&stats, 0x5A, sizeof(stats));
        sim::StartAccessLog();
        EXPECT_EQ(Control_Run(c.mode, 1, 30, &stats), HAL_ERROR);
        const GiveUp give_up = GiveUpOf(sim::StopAccessLog());
        EXPECT_STREQ(stats.reason, "ADC_TIMEOUT");
        EXPECT_EQ(stats.fault_flags, 0x0004U);
        EXPECT_EQ(stats.adc_samples, c.last + 1U);
        ASSERT_EQ(give_up.angle_read, c.control_step);
        EXPECT_GE(give_up.after_last_sequence, kTimeOut) << Us(give_up.after_last_sequence);
        EXPECT_LE(give_up.after_last_sequence,
                  c.control_step ? kControlStepLongest : kChecksOnlyLongest)
            << Us(give_up.after_last_sequence);
        ExpectGatePinsLow();
    }
}

TEST_F(AdcTimeOutEndingTest, ACaptureGivesUpTenMillisecondsAfterTheLastSequenceAsATimeOut)
{
    for (const uint8_t gates : {0U, 1U}) {
        SCOPED_TRACE(gates != 0U ? "gates on" : "gates off");
        StallAfter(49U);
        SyncCapture_t capture;
        sim::StartAccessLog();
        EXPECT_EQ(CaptureSamples(100U, gates, 0U, &capture), HAL_ERROR);
        const GiveUp give_up = GiveUpOf(sim::StopAccessLog());
        EXPECT_EQ(capture.samples, 50U);
        EXPECT_EQ(capture.errors, 1U);
        EXPECT_EQ(capture.fault_flags, 0x04U);
        EXPECT_GE(give_up.after_last_sequence, kTimeOut) << Us(give_up.after_last_sequence);
        EXPECT_LE(give_up.after_last_sequence, kChecksOnlyLongest)
            << Us(give_up.after_last_sequence);
        ExpectGatePinsLow();
    }
}

}  // namespace
