// The sample capture on the simulated board: its statistics, the ways it ends early,
// the zero plausibility test, the zero calibration and the printout.
#include <cstring>
#include <string>

#include "capture_enc14_board.h"
#include "power/capture.h"
#include "power/current_protection.h"
#include "stdout_capture.h"

namespace {

using CaptureTest = FirmwareBoardTest;

// Phase V is constant, so the sums follow U and W: 8145, 4060, 4050 and 4073. Their total of 20328
// divided by 4 gives the mean of 5082. W starts at its maximum and has its minimum in the second
// sample, which keeps first, last, minimum and maximum distinct.
TEST_F(CaptureTest, StatisticsOfACaptureAreItsExtremesTruncatedMeansAndTriggerWindow)
{
    plant_.adc = [](unsigned phase, uint32_t sample) -> uint16_t {
        const uint16_t u[4] = {2000U, 2010U, 1990U, 2003U};
        const uint16_t w[4] = {4095U, 0U, 10U, 20U};
        return phase == 0U ? u[sample % 4U] : (phase == 1U ? 2050U : w[sample % 4U]);
    };
    SyncCapture_t capture;
    // The arguments after the count ask for the gates and for the current protection; both are off
    // here, so W may swing from 4095 to 0 without ending the capture.
    ASSERT_EQ(CaptureSamples(4U, 0U, 0U, &capture), HAL_OK);
    EXPECT_EQ(capture.samples, 4U);
    EXPECT_EQ(capture.errors, 0U);
    EXPECT_EQ(capture.fault_flags, 0U);
    EXPECT_EQ(capture.first_u, 2000U);
    EXPECT_EQ(capture.last_u, 2003U);
    EXPECT_EQ(capture.min_u, 1990U);
    EXPECT_EQ(capture.max_u, 2010U);
    EXPECT_EQ(capture.mean_u, 2000U);  // 8003 / 4
    EXPECT_EQ(capture.min_v, 2050U);
    EXPECT_EQ(capture.max_v, 2050U);
    EXPECT_EQ(capture.first_w, 4095U);
    EXPECT_EQ(capture.last_w, 20U);
    EXPECT_EQ(capture.min_w, 0U);
    EXPECT_EQ(capture.max_w, 4095U);
    EXPECT_EQ(capture.mean_w, 1031U);  // 4125 / 4
    // With the offsets cleared the phase-sum delta is the plain sum.
    EXPECT_EQ(capture.sum_delta_min, 4050);
    EXPECT_EQ(capture.sum_delta_max, 8145);
    EXPECT_EQ(capture.sum_delta_mean, 5082);
    // Read after the sequence that ended at 1972, before the peak, counting up.
    EXPECT_GE(capture.cnt_min, 1972U);
    EXPECT_LT(capture.cnt_max, 2000U);
    EXPECT_EQ(capture.dir_up_samples, 4U);
    EXPECT_EQ(capture.dir_down_samples, 0U);
    // From the start to the fourth sample: 23.2 us to the first, then 49.976 us each.
    EXPECT_EQ(capture.duration_us, 173U);
    // The rate is 4 samples over 173 us, 23121 Hz. It exceeds the PWM frequency because the first
    // sample comes 23.2 us after the start and not a whole period after it.
    EXPECT_EQ(capture.rate_hz, 4000000U / 173U);
    EXPECT_EQ(TIM1->CR1 & TIM_CR1_CEN, 0U) << "stopped";
    ExpectGatePinsLow();
}

// Against zeros of 2000 the two samples give -1 + 0 - 2 = -3 and -2 - 1 - 1 = -4. Their mean of
// -3.5 becomes -3, where rounding down would give -4. The deltas are signed, so the sum must not
// be formed in an unsigned type before the division.
TEST_F(CaptureTest, ThePhaseSumMeanTruncatesTowardZeroAndIsPrintedWithValidOffsets)
{
    current_offset = CurrentRaw_t{2000U, 2000U, 2000U};
    current_offset_valid = 1U;
    plant_.adc = [](unsigned phase, uint32_t sample) -> uint16_t {
        const uint16_t readings[2][3] = {{1999U, 2000U, 1998U}, {1998U, 1999U, 1999U}};
        return readings[sample % 2U][phase];
    };
    SyncCapture_t capture;
    ASSERT_EQ(CaptureSamples(2U, 0U, 0U, &capture), HAL_OK);
    EXPECT_EQ(capture.sum_delta_min, -4);
    EXPECT_EQ(capture.sum_delta_max, -3);
    EXPECT_EQ(capture.sum_delta_mean, -3);  // -7 / 2
    StdoutCapture out;
    PrintCapture("TEST", &capture);
    const std::string text = out.Text();
    EXPECT_NE(text.find("\r\nI_SUM delta counts mean=-3 min=-4 max=-3; zero U=2000 V=2000 "
                        "W=2000\r\n"),
              std::string::npos)
        << text;
}

// With no sample taken, the minima and maxima keep their starting values, the opposite ends of
// their ranges. The printed span of 1 is 0 - 65535 reduced to 16 bits. The phase-sum line is
// absent because the offsets are not valid, although its extremes are still in the record.
TEST_F(CaptureTest, NothingRequestedIsASuccessWithTheStartingValues)
{
    SyncCapture_t capture;
    ASSERT_EQ(CaptureSamples(0U, 0U, 0U, &capture), HAL_OK);
    StdoutCapture out;
    PrintCapture("NONE", &capture);
    EXPECT_EQ(out.Text(),
              "NONE: samples=0 errors=0 duration=0 us rate=0 Hz flags=0x00 PB12_NOW=HIGH "
              "BIF_LATCHED=0\r\n"
              "ADC U mean=0 min=65535 max=0 span=1 first=0 last=0\r\n"
              "ADC V mean=0 min=65535 max=0 span=1 first=0 last=0\r\n"
              "ADC W mean=0 min=65535 max=0 span=1 first=0 last=0\r\n"
              "TRIGGER CNT after JEOS min=65535 max=0 direction_samples up=0 down=0\r\n");
    EXPECT_EQ(capture.sum_delta_min, INT32_MAX);
    EXPECT_EQ(capture.sum_delta_max, INT32_MIN);
}

// Each case asks for 100 samples, so a smaller count shows where the capture ended. A sample that
// was read and then found faulty is counted in samples; a failed start or a missing sequence is
// counted in errors instead. A refused start sets no fault flag, so the flags alone do not tell a
// caller that the capture failed.
TEST_F(CaptureTest, ACaptureEndsAtItsFirstFaultWithThatSampleCounted)
{
    struct Case {
        const char* what;
        uint8_t enable_outputs;
        uint8_t apply_protection;
        std::function<void(ScriptedPlant&)> arrange;
        uint32_t samples;
        uint32_t errors;
        uint32_t flags;
    };
    const Case cases[] = {
        {"PB12 low with the gates off: the break flag cannot be cleared", 0U, 0U,
         [](ScriptedPlant&) { sim::SetInputLevel(1U, 12U, false); }, 1U, 0U,
         TEST_FAULT_PB12_LOW | TEST_FAULT_TIM1_BIF},
        {"PB12 low with the gates asked for: no start", 1U, 0U,
         [](ScriptedPlant&) { sim::SetInputLevel(1U, 12U, false); }, 0U, 1U, 0U},
        {"no sequence ever completes", 0U, 0U,
         [](ScriptedPlant&) { TestFaults().adc_stall = true; }, 0U, 1U, TEST_FAULT_ADC_TIMEOUT},
        {"the second sample is read 5 us late, past the peak", 0U, 0U,
         [](ScriptedPlant& plant) {
             // Samples count from 0, so 1 is the second. Phase U is read near tick 1799, 325 ticks
             // or 3.8 us before the peak at 2124. A stall of 5 us carries the processor past the
             // peak, and the sample is read while the counter runs down.
             plant.on_sample = [](uint32_t sample) {
                 if (sample == 1U) {
                     sim::StallProcessor(sim::UsToTicks(5));
                 }
             };
         },
         2U, 0U, TEST_FAULT_TIMING},
        {"phase U 205 counts above its zero on the third sample", 0U, 1U,
         [](ScriptedPlant& plant) {
             // The deviation is measured from these offsets, so they must be set and marked valid
             // before the capture. V and W stay at their zeros, which is why the expected flags
             // name phase U alone.
             current_offset = CurrentRaw_t{2048U, 2048U, 2048U};
             current_offset_valid = 1U;
             plant.adc = [](unsigned phase, uint32_t sample) {
                 return static_cast<uint16_t>(phase == 0U && sample == 2U ? 2048U + 205U : 2048U);
             };
         },
         3U, 0U, TEST_FAULT_ADC_U},
        {"the operator's X with the gates on", 1U, 0U,
         [](ScriptedPlant&) { sim::UartHostSend('X'); }, 3U, 0U, TEST_FAULT_USER_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arrangement comes before the capture: the X is already sent when the engine starts,
        // yet the capture still counts three samples before it ends.
        c.arrange(plant_);
        SyncCapture_t capture;
        EXPECT_EQ(CaptureSamples(100U, c.enable_outputs, c.apply_protection, &capture), HAL_ERROR);
        EXPECT_EQ(capture.samples, c.samples);
        EXPECT_EQ(capture.errors, c.errors);
        EXPECT_EQ(capture.fault_flags, c.flags);
        // Every counted sample has a direction, including the one that ended the capture.
        EXPECT_EQ(capture.dir_up_samples + capture.dir_down_samples, capture.samples);
        if (c.samples == 0U && c.flags == 0U) {
            EXPECT_EQ(capture.duration_us, 0U) << "the engine never started";
        }
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        ExpectGatePinsLow();
        // The cases share one fixture, so its clean-up is run by hand to restore PB12, the faults
        // and the offsets. It also detaches the plant, which is then replaced to drop the scripts
        // and recorded times of this case and attached again. Without this a stall or a callback
        // would carry over into the next case.
        TearDown();
        plant_ = ScriptedPlant{};
        sim::SetPlant(&plant_);
    }
}

// Here the byte neither ends the capture nor is consumed, unlike the X with the gates on. Ten
// samples take about 473 us.
TEST_F(CaptureTest, WithTheGatesOffAReceivedByteIsLeftForTheConsole)
{
    sim::UartHostSend('X');
    SyncCapture_t capture;
    ASSERT_EQ(CaptureSamples(10U, 0U, 0U, &capture), HAL_OK);
    ASSERT_NE(USART2->ISR & USART_ISR_RXNE_RXFNE, 0U);
    // Reading RDR takes the byte out of the receiver, so this check comes after the one on the
    // receive flag.
    EXPECT_EQ(USART2->RDR & 0xFFU, static_cast<uint32_t>('X'));
}

// Both limits are inclusive: means of 1800 and 2300 and spans of 64 pass, while 1799, 2301 and 65
// fail. One phase outside its limits is enough to reject the capture.
TEST_F(CaptureTest, AZeroCaptureIsPlausibleWithMeansIn1800To2300AndSpansUpTo64)
{
    struct Case {
        uint16_t mean_u, mean_v, mean_w;
        uint16_t span_u, span_v, span_w;
        uint8_t plausible;
    };
    const Case cases[] = {
        {1800U, 2300U, 2000U, 64U, 64U, 64U, 1U},
        {1799U, 2000U, 2000U, 0U, 0U, 0U, 0U},
        {2000U, 2000U, 2301U, 0U, 0U, 0U, 0U},
        {2000U, 2000U, 2000U, 64U, 65U, 64U, 0U},
    };
    for (const Case& c : cases) {
        SyncCapture_t capture;
        // The sample count stays 0, and the first case is still plausible. The function judges
        // means and spans, not whether the capture succeeded, so a caller has to check the
        // capture's status as well.
        std::memset(&capture, 0, sizeof(capture));
        capture.mean_u = c.mean_u;
        capture.mean_v = c.mean_v;
        capture.mean_w = c.mean_w;
        // With the minimum at 1990, a span of 64 means a maximum of 2054. The means are set
        // independently and need not lie between the two.
        capture.min_u = capture.min_v = capture.min_w = 1990U;
        capture.max_u = static_cast<uint16_t>(1990U + c.span_u);
        capture.max_v = static_cast<uint16_t>(1990U + c.span_v);
        capture.max_w = static_cast<uint16_t>(1990U + c.span_w);
        EXPECT_EQ(CaptureZeroPlausible(&capture), c.plausible)
            << c.mean_u << " " << c.mean_w << " span V " << c.span_v;
    }
    // A null record is answered with not plausible.
    EXPECT_EQ(CaptureZeroPlausible(nullptr), 0U);
}

TEST_F(CaptureTest, AZeroCalibrationStoresTheMeansOnlyWhenTheCaptureIsGoodAndPlausible)
{
    plant_.adc = [](unsigned phase, uint32_t sample) {
        const uint16_t zero[3] = {2046U, 2051U, 2043U};
        // Readings alternate between the zero and one count more, so over 1024 samples each mean
        // ends in .5 and is truncated to the zero itself.
        return static_cast<uint16_t>(zero[phase] + sample % 2U);
    };
    {
        StdoutCapture out;
        ASSERT_EQ(ZeroCalibrate(), HAL_OK);
        const std::string text = out.Text();
        EXPECT_EQ(text.rfind("ZERO SYNC: samples=1024 errors=0 ", 0), 0U) << text;
        EXPECT_EQ(text.find("I_SUM"), std::string::npos) << "the offsets were cleared";
    }
    EXPECT_EQ(current_offset_valid, 1U);
    EXPECT_EQ(current_offset.u, 2046U);  // 2046.5 truncated
    EXPECT_EQ(current_offset.v, 2051U);
    EXPECT_EQ(current_offset.w, 2043U);

    // Phase U is one count below the limit. The capture itself succeeds and is printed, and the
    // plausibility test then rejects it with the last line.
    plant_.adc = [](unsigned phase, uint32_t) {
        return static_cast<uint16_t>(phase == 0U ? 1799U : 2048U);
    };
    {
        StdoutCapture out;
        EXPECT_EQ(ZeroCalibrate(), HAL_ERROR);
        const std::string text = out.Text();
        EXPECT_EQ(text.rfind("ZERO SYNC: ", 0), 0U) << text;
        const std::string last =
            "ZERO PLAUSIBILITY FAIL: mean must be 1800..2300 and each span <=64 counts.\r\n";
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
    }
    // The offsets stored by the first calibration are gone: a failed calibration leaves none valid
    // and does not fall back to the earlier ones.
    EXPECT_EQ(current_offset_valid, 0U);
    EXPECT_EQ(current_offset.u, 0U);

    // A capture that fails outright is reported under another heading, ZERO FAIL, with the
    // time-out in its flags.
    TestFaults().adc_stall = true;
    {
        StdoutCapture out;
        EXPECT_EQ(ZeroCalibrate(), HAL_ERROR);
        EXPECT_EQ(out.Text().rfind("ZERO FAIL: samples=0 errors=1 ", 0), 0U) << out.Text();
        EXPECT_NE(out.Text().find("flags=0x04"), std::string::npos);
    }
    EXPECT_EQ(current_offset_valid, 0U);
}

}  // namespace
