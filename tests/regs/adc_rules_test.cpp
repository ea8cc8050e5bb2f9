// The ADC's usage rules on the simulated board: each control step and configuration write
// the reference manual forbids in a state is reported, and the same step in the state the
// manual asks for is not.
#include <cstdint>
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "chip_rule_guard.h"

namespace {

// The ADC's states a test starts from, each reached as the manual asks.
enum class AdcState {
    kRegulatorStarting,  // DEEPPWD = 0, ADVREGEN = 1 just written
    kRegulatorReady,     // and its 20 us start-up passed: disabled, idle
    kCalibrationEnded,   // calibrated, ADCAL seen clear this moment
    kEnabled,            // ADEN = 1, ADRDY
    kInjectedStarted,    // and JADSTART = 1, waiting for TIM1's trigger
    kRegularStarted,     // and ADSTART = 1
};

void WaitFor(sim::Ticks duration)
{
    const sim::Ticks until = sim::Now() + duration;
    while (sim::Now() < until) {
        (void)static_cast<uint32_t>(ADC1->CALFACT);
    }
}

// ADC clock 170 MHz / 4.
void BringTo(AdcState state)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    __HAL_RCC_ADC12_CLK_ENABLE();
    ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV4;
    ADC1->CR = 0U;
    ADC1->CR = ADC_CR_ADVREGEN;
    if (state == AdcState::kRegulatorStarting) {
        return;
    }
    WaitFor(sim::UsToTicks(20));
    if (state == AdcState::kRegulatorReady) {
        return;
    }
    if (state == AdcState::kCalibrationEnded) {
        ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADCAL;
        while ((ADC1->CR & ADC_CR_ADCAL) != 0U) {
        }
        return;
    }
    ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADEN;
    while ((ADC1->ISR & ADC_ISR_ADRDY) == 0U) {
    }
    if (state == AdcState::kInjectedStarted) {
        ADC1->JSQR = ADC_EXTERNALTRIGINJEC_T1_TRGO | ADC_EXTERNALTRIGINJECCONV_EDGE_RISING |
                     (ADC_CHANNEL_1 << ADC_JSQR_JSQ1_Pos);
        ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_JADSTART;
    } else if (state == AdcState::kRegularStarted) {
        ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADSTART;
    }
}

using AdcRuleStepsTest = BoardTest;

struct ControlCase {
    const char* what;
    AdcState state;
    uint32_t set;       // the CR bits written 1 (ADVREGEN stays set)
    const char* words;  // the rule broken, or nullptr
};

void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.what;
}

class AdcControlRuleTest : public BoardTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(AdcControlRuleTest, AControlBitSetOutsideItsStateIsReported)
{
    const ControlCase& c = GetParam();
    BringTo(c.state);
    const ExpectRuleBreaks rules;
    ADC1->CR = (ADC1->CR & (ADC_CR_ADVREGEN | ADC_CR_ADEN)) | c.set;
    EXPECT_TRUE(BrokeOnly(rules, c.words == nullptr ? nullptr : "ADC1 CR", c.words)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Adc, AdcControlRuleTest,
    ::testing::Values(
        ControlCase{"ADEN before the regulator has started", AdcState::kRegulatorStarting,
                    ADC_CR_ADEN, "ADEN set before the voltage regulator's start-up time"},
        ControlCase{"ADCAL before the regulator has started", AdcState::kRegulatorStarting,
                    ADC_CR_ADCAL, "ADCAL set before the voltage regulator's start-up time"},
        ControlCase{"ADEN once the regulator has started", AdcState::kRegulatorReady, ADC_CR_ADEN,
                    nullptr},
        ControlCase{"ADCAL once the regulator has started", AdcState::kRegulatorReady, ADC_CR_ADCAL,
                    nullptr},
        ControlCase{"ADEN as the calibration ends", AdcState::kCalibrationEnded, ADC_CR_ADEN,
                    "within 4 ADC clock cycles"},
        ControlCase{"ADSTP with no regular conversion started", AdcState::kInjectedStarted,
                    ADC_CR_ADSTP, "ADSTART = 1 and ADDIS = 0"},
        ControlCase{"ADSTP with a regular conversion started", AdcState::kRegularStarted,
                    ADC_CR_ADSTP, nullptr},
        ControlCase{"JADSTP with no injected conversion started", AdcState::kEnabled, ADC_CR_JADSTP,
                    "JADSTART = 1 and ADDIS = 0"},
        ControlCase{"JADSTP with an injected conversion started", AdcState::kInjectedStarted,
                    ADC_CR_JADSTP, nullptr},
        ControlCase{"ADDIS on a disabled ADC", AdcState::kRegulatorReady, ADC_CR_ADDIS,
                    "ADEN = 1, ADSTART = 0 and JADSTART = 0"},
        ControlCase{"ADDIS while injected conversions are started", AdcState::kInjectedStarted,
                    ADC_CR_ADDIS, "ADEN = 1, ADSTART = 0 and JADSTART = 0"},
        ControlCase{"ADDIS on an enabled, idle ADC", AdcState::kEnabled, ADC_CR_ADDIS, nullptr},
        ControlCase{"ADSTART on a disabled ADC", AdcState::kRegulatorReady, ADC_CR_ADSTART,
                    "ADEN = 1 and ADDIS = 0"}));

TEST_F(AdcRuleStepsTest, AdcEnableFourAdcClockCyclesAfterTheCalibrationIsAllowed)
{
    BringTo(AdcState::kCalibrationEnded);
    WaitFor(4U * 4U * sim::TicksPerCycle(170'000'000U));
    const ExpectRuleBreaks rules;
    ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADEN;
    EXPECT_TRUE(rules.Breaks().empty());
}

TEST_F(AdcRuleStepsTest, AdcCalibrationAndEnableByTheDriverBreakNoRule)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    __HAL_RCC_ADC12_CLK_ENABLE();
    ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV4;
    ADC_HandleTypeDef adc = {ADC1, {}};
    ASSERT_EQ(HAL_ADCEx_Calibration_Start(&adc, ADC_SINGLE_ENDED), HAL_OK);
    // Enabled at once, as the set-up of the injected group does after the calibration.
    ADC1->CR = ADC_CR_ADVREGEN | ADC_CR_ADEN;
    HAL_Delay(1);
    EXPECT_NE(ADC1->ISR & ADC_ISR_ADRDY, 0U);
}

// A configuration field changed while one group's conversions are started.
struct FieldCase {
    const char* what;
    AdcState state;
    uint32_t offset;  // CFGR, CFGR2 or SMPR1
    uint32_t bits;    // flipped
    const char* words;
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.what;
}

class AdcFieldRuleTest : public BoardTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(AdcFieldRuleTest, AFieldIsCheckedAgainstItsOwnGroupsStart)
{
    const FieldCase& c = GetParam();
    BringTo(c.state);
    auto& reg = *reinterpret_cast<reg32_t*>(reinterpret_cast<uintptr_t>(ADC1) + c.offset);
    const ExpectRuleBreaks rules;
    reg = reg ^ c.bits;
    const char* name = c.offset == offsetof(ADC_TypeDef, CFGR)    ? "ADC1 CFGR"
                       : c.offset == offsetof(ADC_TypeDef, CFGR2) ? "ADC1 CFGR2"
                                                                  : "ADC1 SMPR";
    EXPECT_TRUE(BrokeOnly(rules, c.words == nullptr ? nullptr : name, c.words)) << c.what;
    // The manual's words for what such a write leaves.
    for (const sim::RuleBreak& broken : rules.Breaks()) {
        EXPECT_NE(broken.rule.find("unknown state"), std::string::npos) << c.what;
    }
}

constexpr uint32_t kCfgr = offsetof(ADC_TypeDef, CFGR);
constexpr uint32_t kCfgr2 = offsetof(ADC_TypeDef, CFGR2);
constexpr uint32_t kSmpr1 = offsetof(ADC_TypeDef, SMPR1);
constexpr uint32_t kCfgrCont = 1U << 13U;
constexpr uint32_t kCfgrExten0 = 1U << 10U;
constexpr uint32_t kCfgrJdiscen = 1U << 20U;
constexpr uint32_t kCfgrJqm = 1U << 21U;
constexpr uint32_t kCfgrAlign = 1U << 15U;
constexpr uint32_t kCfgrRes0 = 1U << 3U;
constexpr uint32_t kCfgr2Rovsm = 1U << 10U;
constexpr uint32_t kCfgr2Jovse = 1U << 1U;

INSTANTIATE_TEST_SUITE_P(
    Adc, AdcFieldRuleTest,
    ::testing::Values(FieldCase{"regular CONT, injected started", AdcState::kInjectedStarted, kCfgr,
                                kCfgrCont, nullptr},
                      FieldCase{"regular EXTEN, injected started", AdcState::kInjectedStarted,
                                kCfgr, kCfgrExten0, nullptr},
                      FieldCase{"regular ROVSM, injected started", AdcState::kInjectedStarted,
                                kCfgr2, kCfgr2Rovsm, nullptr},
                      FieldCase{"injected JDISCEN, injected started", AdcState::kInjectedStarted,
                                kCfgr, kCfgrJdiscen, "JADSTART = 0"},
                      FieldCase{"shared RES, injected started", AdcState::kInjectedStarted, kCfgr,
                                kCfgrRes0, "ADSTART = 0 and JADSTART = 0"},
                      FieldCase{"shared SMP1, injected started", AdcState::kInjectedStarted, kSmpr1,
                                1U << 3U, "ADSTART = 0 and JADSTART = 0"},
                      FieldCase{"injected JQM, regular started", AdcState::kRegularStarted, kCfgr,
                                kCfgrJqm, nullptr},
                      FieldCase{"regular CONT, regular started", AdcState::kRegularStarted, kCfgr,
                                kCfgrCont, "ADSTART = 0"},
                      FieldCase{"shared ALIGN, regular started", AdcState::kRegularStarted, kCfgr,
                                kCfgrAlign, "ADSTART = 0 and JADSTART = 0"},
                      FieldCase{"shared JOVSE, regular started", AdcState::kRegularStarted, kCfgr2,
                                kCfgr2Jovse, "ADSTART = 0 and JADSTART = 0"},
                      FieldCase{"shared RES, enabled and idle", AdcState::kEnabled, kCfgr,
                                kCfgrRes0, nullptr}));

// The ADC clock's settings: the common CCR's, and RCC's kernel clock selection.
struct ClockCase {
    const char* what;
    AdcState state;
    bool kernel;  // ADC12SEL (else CKMODE)
    const char* reg;
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.what;
}

class AdcClockRuleTest : public BoardTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(AdcClockRuleTest, TheClockChangesOnlyWhileTheAdcIsDisabled)
{
    const ClockCase& c = GetParam();
    BringTo(c.state);
    const ExpectRuleBreaks rules;
    if (c.kernel) {
        RCC->CCIPR = (RCC->CCIPR & ~RCC_CCIPR_ADC12SEL_Msk) | RCC_ADC12CLKSOURCE_SYSCLK;
    } else {
        ADC12_COMMON->CCR = ADC_CLOCK_SYNC_PCLK_DIV2;
    }
    EXPECT_TRUE(BrokeOnly(rules, c.reg, "only with ADEN = 0")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Adc, AdcClockRuleTest,
    ::testing::Values(ClockCase{"CKMODE, enabled", AdcState::kEnabled, false, "ADC12 CCR"},
                      ClockCase{"CKMODE, disabled", AdcState::kRegulatorReady, false, nullptr},
                      ClockCase{"ADC12SEL, enabled", AdcState::kEnabled, true, "RCC CCIPR"},
                      ClockCase{"ADC12SEL, disabled", AdcState::kRegulatorReady, true, nullptr}));

}  // namespace
