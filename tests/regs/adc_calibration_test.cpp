// ADC1 calibration against the ADC model: the regulator start-up, the calibration time,
// and the ways it fails.
#include <ostream>

#include "board_fixture.h"
#include "chip_rule_guard.h"

namespace {

class AdcCalibrationTest : public BoardTest {
protected:
    // The handle names ADC1 and nothing else: these tests do not call HAL_ADC_Init, so the clocks
    // are whatever the test itself sets up before it calibrates.
    ADC_HandleTypeDef adc_ = {ADC1, {}};
};

enum class AdcClock { kSyncHclkDiv4, kAsyncSysclk };

class AdcCalibrationClockTest : public AdcCalibrationTest,
                                public ::testing::WithParamInterface<AdcClock> {};

TEST_P(AdcCalibrationClockTest, CalibratesAfterTheRegulatorHasStarted)
{
    __HAL_RCC_ADC12_CLK_ENABLE();
    // The synchronous clock is chosen in the ADC's own CCR and derives from HCLK. The asynchronous
    // one leaves CCR at its reset value and needs a kernel clock selected in the RCC instead;
    // without that ADC1 would have no conversion clock.
    if (GetParam() == AdcClock::kSyncHclkDiv4) {
        ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV4;
    } else {
        RCC_PeriphCLKInitTypeDef kernel = {};
        kernel.PeriphClockSelection = RCC_PERIPHCLK_ADC12;
        kernel.Adc12ClockSelection = RCC_ADC12CLKSOURCE_SYSCLK;
        ASSERT_EQ(HAL_RCCEx_PeriphCLKConfig(&kernel), HAL_OK);
    }
    const sim::Ticks start = sim::Now();
    EXPECT_EQ(HAL_ADCEx_Calibration_Start(&adc_, ADC_SINGLE_ENDED), HAL_OK);
    // ADCAL has dropped by itself at the end, deep power-down is left and the regulator stays on,
    // as a later ADEN needs it.
    EXPECT_EQ(ADC1->CR & (ADC_CR_ADCAL | ADC_CR_DEEPPWD | ADC_CR_ADVREGEN), ADC_CR_ADVREGEN);
    // The 20 us regulator start is timed with the tick: one to two ticks.
    EXPECT_GE(sim::Now() - start, sim::MsToTicks(1));
    EXPECT_LT(sim::Now() - start, sim::MsToTicks(3));
}

INSTANTIATE_TEST_SUITE_P(Adc, AdcCalibrationClockTest,
                         ::testing::Values(AdcClock::kSyncHclkDiv4, AdcClock::kAsyncSysclk));

struct FailureCase {
    const char* what;
    bool bus_clock;
    bool adc_clock;
    bool fault;
};

// Names the case in test listings (the default prints the record's bytes).
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.what;
}

class AdcCalibrationFailureTest : public AdcCalibrationTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AdcCalibrationFailureTest, ReturnsError)
{
    const FailureCase& c = GetParam();
    // Made before the first ADC access, so that the CCR write below is recorded too when the bus
    // clock is off.
    const ExpectRuleBreaks rules;
    if (c.bus_clock) {
        __HAL_RCC_ADC12_CLK_ENABLE();
    }
    if (c.adc_clock) {
        ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV4;
    }
    TestFaults().adc_cal_fail = c.fault;
    EXPECT_EQ(HAL_ADCEx_Calibration_Start(&adc_, ADC_SINGLE_ENDED), HAL_ERROR) << c.what;
    // A failed calibration has to return in bounded virtual time; the limit counts from the
    // board's start, set-up included.
    EXPECT_LT(sim::Now(), sim::MsToTicks(20)) << c.what;
    // Only the ADC without its bus clock breaks a rule of the chip, once per block.
    EXPECT_EQ(rules.Breaks().size(), c.bus_clock ? 0U : 2U) << c.what;
    for (const sim::RuleBreak& broken : rules.Breaks()) {
        EXPECT_NE(broken.rule.find("bus clock is off"), std::string::npos) << broken.reg;
    }
}

INSTANTIATE_TEST_SUITE_P(Adc, AdcCalibrationFailureTest,
                         ::testing::Values(FailureCase{"no bus clock: the ADC does not answer",
                                                       false, true, false},
                                           FailureCase{"no conversion clock", true, false, false},
                                           FailureCase{"calibration fault", true, true, true}));

TEST_F(AdcCalibrationTest, InterruptEntryClearsOnlyTheFlagsOfEnabledSources)
{
    __HAL_RCC_ADC12_CLK_ENABLE();
    ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV4;
    ASSERT_EQ(HAL_ADCEx_Calibration_Start(&adc_, ADC_SINGLE_ENDED), HAL_OK);
    // A plain store: ADVREGEN is repeated because leaving it out would switch the regulator off in
    // the same write that enables the ADC.
    ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADEN;
    // ADRDY follows ADEN after a start-up time, so virtual time has to pass before the flag is
    // read.
    HAL_Delay(1);
    ASSERT_NE(ADC1->ISR & ADC_ISR_ADRDY, 0U);

    HAL_ADC_IRQHandler(&adc_);
    EXPECT_NE(ADC1->ISR & ADC_ISR_ADRDY, 0U) << "no source enabled: nothing cleared";
    ADC1->IER = ADC_ISR_ADRDY;  // ADRDYIE sits where ADRDY does
    HAL_ADC_IRQHandler(&adc_);
    EXPECT_EQ(ADC1->ISR & ADC_ISR_ADRDY, 0U);
}

}  // namespace
