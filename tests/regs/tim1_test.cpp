// TIM1's drivers against the timer model: centre-aligned counting and the update event,
// compare preload and UDIS, gating of the six outputs, the filtered break input, the
// dead time, and the timer's usage rules (mode and direction changes, compare preloads,
// DTAE, BDTR's delayed bits, the lock levels).
#include <cmath>
#include <functional>
#include <string>

#include "board_fixture.h"
#include "chip_rule_guard.h"
#include "tim_adc_spi_plant.h"

namespace {

// Runs TIM1 as a centre-aligned PWM timer and checks its updates, compares, output gating, break
// input and dead time, partly in the registers and partly in what a RecordingPlant sees at the
// gates. The fixture sets the clock, holds the break line high, configures the timer and forces
// one update so that the preloaded values are in use before a test begins. The counter is left
// stopped, so a test that needs it running sets CEN itself. Polling loops end because register
// accesses take virtual time.
constexpr uint32_t kArr = 2124U;
// Up and down again, 4248 counts. With the prescaler dividing 170 MHz by 2 that is 4248 / 85 MHz,
// or about 50 us.
constexpr uint32_t kPeriodTicks = 2U * kArr;

class Tim1Test : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        // Port B, pin 12: the break line at its healthy level, so that no break is active when a
        // test enables the input.
        sim::SetInputLevel(1U, 12U, true);
        __HAL_RCC_GPIOA_CLK_ENABLE();
        htim_.Instance = TIM1;
        htim_.Init.Prescaler = 1U;
        htim_.Init.CounterMode = TIM_COUNTERMODE_CENTERALIGNED1;
        htim_.Init.Period = kArr;
        htim_.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
        htim_.Init.RepetitionCounter = 1U;
        htim_.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
        ASSERT_EQ(HAL_TIM_Base_Init(&htim_), HAL_OK);
        TIM_OC_InitTypeDef oc = {};
        oc.OCMode = TIM_OCMODE_PWM1;
        // Half of the period value 2124, so the duty starts at 50 %.
        oc.Pulse = 1062U;
        for (uint32_t channel : {TIM_CHANNEL_1, TIM_CHANNEL_2, TIM_CHANNEL_3}) {
            ASSERT_EQ(HAL_TIM_PWM_ConfigChannel(&htim_, &oc, channel), HAL_OK);
        }
        TIM1->EGR = TIM_EGR_UG;
        // The forced update has raised UIF; left set, it would make the first wait return at once.
        TIM1->SR = 0U;
    }

    // Waits for the update flag; returns the time it was seen.
    static sim::Ticks WaitForUpdate()
    {
        while ((TIM1->SR & TIM_SR_UIF) == 0U) {
        }
        const sim::Ticks at = sim::Now();
        // Zero clears a flag and one leaves it, so this touches UIF alone. A read-modify-write
        // could clear another flag that rises in between.
        TIM1->SR = ~TIM_SR_UIF;
        return at;
    }

    // Lets virtual time run for `ticks` with reads that touch nothing.
    static void RunFor(sim::Ticks ticks)
    {
        const sim::Ticks until = sim::Now() + ticks;
        while (sim::Now() < until) {
            (void)static_cast<uint32_t>(GPIOA->ODR);
        }
    }

    // Hands all six gate pins to the timer: PA8 to PA10 for the high sides, PB13 to PB15 for the
    // low sides. PB15 needs its own call, because TIM1 is function 4 there and 6 on the others.
    static void GatePinsToTimer()
    {
        GPIO_InitTypeDef pins = {};
        pins.Mode = GPIO_MODE_AF_PP;
        pins.Alternate = GPIO_AF6_TIM1;
        pins.Pin = GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10;
        HAL_GPIO_Init(GPIOA, &pins);
        pins.Pin = GPIO_PIN_13 | GPIO_PIN_14;
        HAL_GPIO_Init(GPIOB, &pins);
        pins.Pin = GPIO_PIN_15;
        pins.Alternate = GPIO_AF4_TIM1;
        HAL_GPIO_Init(GPIOB, &pins);
    }

    // Makes a low level on the break pin a break, with the given filter. Fields not named stay 0,
    // so the outputs do not come back by themselves after a break.
    static void ConfigureBreak(uint32_t filter)
    {
        TIM_HandleTypeDef htim = {TIM1, {}};
        TIMEx_BreakInputConfigTypeDef input = {TIM_BREAKINPUTSOURCE_BKIN,
                                               TIM_BREAKINPUTSOURCE_ENABLE,
                                               TIM_BREAKINPUTSOURCE_POLARITY_HIGH};
        ASSERT_EQ(HAL_TIMEx_ConfigBreakInput(&htim, TIM_BREAKINPUT_BRK, &input), HAL_OK);
        TIM_BreakDeadTimeConfigTypeDef bdt = {};
        bdt.BreakState = TIM_BREAK_ENABLE;
        bdt.BreakPolarity = TIM_BREAKPOLARITY_LOW;
        bdt.BreakFilter = filter;
        bdt.Break2Polarity = TIM_BREAK2POLARITY_HIGH;
        ASSERT_EQ(HAL_TIMEx_ConfigBreakDeadTime(&htim, &bdt), HAL_OK);
    }

    TIM_HandleTypeDef htim_ = {};
};

TEST_F(Tim1Test, CountsUpAndDownWithOneUpdatePerPeriodAtTheValley)
{
    TIM1->CR1 |= TIM_CR1_CEN;
    const sim::Ticks started = sim::Now();
    const sim::Ticks first = WaitForUpdate();
    // RCR = 1 lets every second over/underflow through: the update is at the valley.
    EXPECT_NEAR(static_cast<double>(first - started), static_cast<double>(TimerTicks(kPeriodTicks)),
                static_cast<double>(TimerTicks(2)));
    const uint32_t cnt = TIM1->CNT;
    EXPECT_LE(cnt, 3U);
    EXPECT_EQ(TIM1->CR1 & TIM_CR1_DIR, 0U) << "counting up after the valley";

    RunFor(TimerTicks(kArr + 100U));
    // The counter goes kArr + 100 counts on from cnt and turns at the peak, so it has come down by
    // cnt + 100: from cnt = 1 it would read 2124 - 101 = 2023.
    EXPECT_NEAR(static_cast<double>(TIM1->CNT), kArr - 100.0 - cnt, 3.0);
    EXPECT_NE(TIM1->CR1 & TIM_CR1_DIR, 0U) << "counting down after the peak";

    const sim::Ticks second = WaitForUpdate();
    const sim::Ticks third = WaitForUpdate();
    EXPECT_EQ(second - first, TimerTicks(kPeriodTicks));
    EXPECT_EQ(third - second, TimerTicks(kPeriodTicks));
}

TEST_F(Tim1Test, TheRepetitionCounterLetsEveryRcrPlusFirstOverOrUnderflowThroughAcrossWrites)
{
    // The over- and underflows that only count RCR down have no event of their own; a
    // write between them must not lose or add one.
    for (const uint32_t rcr : {1U, 2U, 3U}) {
        SCOPED_TRACE(rcr);
        TIM1->CR1 &= ~TIM_CR1_CEN;
        TIM1->RCR = rcr;
        // RCR is preloaded, so the forced update is what puts the new value into the repetition
        // counter.
        TIM1->EGR = TIM_EGR_UG;
        TIM1->SR = 0U;
        TIM1->CR1 |= TIM_CR1_CEN;
        const sim::Ticks first = WaitForUpdate();
        // One and a half ramps after an update is past one over- or underflow and before the
        // second, so even with RCR = 1 no update falls into this wait.
        RunFor(TimerTicks(kArr + kArr / 2U));
        TIM1->CCMR1 = static_cast<uint32_t>(TIM1->CCMR1);  // a write that reschedules
        const sim::Ticks second = WaitForUpdate();
        const sim::Ticks third = WaitForUpdate();
        // Over- and underflows are kArr counts apart, so RCR = 2 means 3 x 2124 = 6372 counts
        // between updates.
        EXPECT_EQ(second - first, TimerTicks((rcr + 1U) * kArr));
        EXPECT_EQ(third - second, TimerTicks((rcr + 1U) * kArr));
    }
}

TEST_F(Tim1Test, PreloadedComparesTakeEffectAtTheUpdateAndNotWhileUpdatesAreDisabled)
{
    RecordingPlant plant;
    TIM1->CR1 |= TIM_CR1_CEN;
    (void)WaitForUpdate();
    TIM1->CCR1 = 500U;
    EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR1), 500U) << "the preload register reads back";
    // The plant sees the active compare, which is still the fixture's 1062.
    EXPECT_EQ(plant.pwm.back().compare[0], 1062U);
    (void)WaitForUpdate();
    EXPECT_EQ(plant.pwm.back().compare[0], 500U);
    EXPECT_DOUBLE_EQ(plant.pwm.back().high_fraction[0], 500.0 / kArr);

    // With UDIS across a valley: no update flag, the compare stays; the valley after it
    // is an update again.
    TIM1->CR1 |= TIM_CR1_UDIS;
    TIM1->CCR1 = 700U;
    // One period and 50 counts from just after a valley ends shortly past the next one, the valley
    // whose update is suppressed.
    RunFor(TimerTicks(kPeriodTicks + 50U));
    EXPECT_EQ(TIM1->SR & TIM_SR_UIF, 0U);
    EXPECT_EQ(plant.pwm.back().compare[0], 500U);
    TIM1->CR1 &= ~TIM_CR1_UDIS;
    const sim::Ticks before = sim::Now();
    (void)WaitForUpdate();
    EXPECT_LT(sim::Now() - before, TimerTicks(kPeriodTicks));
    EXPECT_EQ(plant.pwm.back().compare[0], 700U);
    // The repetition count must keep its step while updates are disabled. One count off, the
    // update would come at the peak with CNT near 2124.
    EXPECT_LE(static_cast<uint32_t>(TIM1->CNT), 3U) << "the update stays at the valley";
}

TEST_F(Tim1Test, StatusFlagsClearOnlyWhereZeroIsWritten)
{
    TIM1->EGR = TIM_EGR_UG | TIM_EGR_BG;
    EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), TIM_SR_UIF | TIM_SR_BIF);
    // The one written to BIF keeps it, while the zero in UIF's place clears that flag.
    TIM1->SR = TIM_SR_BIF;
    EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), TIM_SR_BIF);
    TIM1->SR = 0U;
    EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), 0U);
}

TEST_F(Tim1Test, OutputsAreDrivenOnlyWithMoeTheirEnablesAndThePinsInTimerMode)
{
    RecordingPlant plant;
    // 0x555 sets every second bit: the enables of the three outputs and their three complements,
    // with the polarity bits between them at 0.
    TIM1->CCER = 0x555U;
    TIM1->BDTR |= TIM_BDTR_MOE;
    EXPECT_FALSE(plant.pwm.back().high_driven[0]) << "the pins are not in timer mode yet";
    GatePinsToTimer();
    for (unsigned phase = 0; phase < 3U; ++phase) {
        EXPECT_TRUE(plant.pwm.back().high_driven[phase]) << phase;
        EXPECT_TRUE(plant.pwm.back().low_driven[phase]) << phase;
    }
    // One side in each of two phases, so a mix-up of sides or phases would show.
    TIM1->CCER = TIM_CCER_CC1E | TIM_CCER_CC2NE;
    EXPECT_TRUE(plant.pwm.back().high_driven[0]);
    EXPECT_FALSE(plant.pwm.back().low_driven[0]);
    EXPECT_FALSE(plant.pwm.back().high_driven[1]);
    EXPECT_TRUE(plant.pwm.back().low_driven[1]);
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    EXPECT_FALSE(plant.pwm.back().high_driven[0]);
    EXPECT_FALSE(plant.pwm.back().low_driven[1]);

    // A gate pin taken from the timer and driven high as a plain output is seen too.
    GPIO_InitTypeDef pin = {};
    pin.Pin = GPIO_PIN_14;
    pin.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(GPIOB, &pin);
    // The pin's output level is still low, so taking it from the timer does not by itself turn the
    // gate on.
    EXPECT_FALSE(plant.pwm.back().low_gpio_on[1]);
    HAL_GPIO_WritePin(GPIOB, GPIO_PIN_14, GPIO_PIN_SET);
    EXPECT_TRUE(plant.pwm.back().low_gpio_on[1]);
    EXPECT_FALSE(plant.pwm.back().high_gpio_on[1]);
}

TEST_F(Tim1Test, ALowBreakInputLongerThanItsFilterClearsMoeAndKeepsBifSet)
{
    RecordingPlant plant;
    GatePinsToTimer();
    // Six samples at 170 MHz / 8 take 6 x 8 / 170 MHz = 282 ns.
    ConfigureBreak(8U);  // fDTS / 8, six samples: 282 ns
    TIM1->CCER = 0x555U;
    TIM1->BDTR |= TIM_BDTR_MOE;

    // A 200 ns dip is filtered out.
    sim::SetInputLevel(1U, 12U, false);
    RunFor(sim::kTicksPerSecond / 5'000'000U);
    sim::SetInputLevel(1U, 12U, true);
    // Waits well beyond the filter time, so a dip that had slipped through would have cleared MOE
    // by now.
    RunFor(sim::UsToTicks(1));
    EXPECT_NE(TIM1->BDTR & TIM_BDTR_MOE, 0U);
    EXPECT_EQ(TIM1->SR & TIM_SR_BIF, 0U);

    sim::SetInputLevel(1U, 12U, false);
    const sim::Ticks low_at = sim::Now();
    while ((TIM1->BDTR & TIM_BDTR_MOE) != 0U) {
    }
    const double filter_ns = static_cast<double>(sim::Now() - low_at) * 1e9 / sim::kTicksPerSecond;
    EXPECT_GE(filter_ns, 282.0);
    // The margin above 282 ns is for the polling, which sees the cleared bit only at its next
    // read.
    EXPECT_LT(filter_ns, 300.0);
    EXPECT_NE(TIM1->SR & TIM_SR_BIF, 0U);
    EXPECT_FALSE(plant.pwm.back().high_driven[0]);
    TIM1->SR = 0U;
    EXPECT_NE(TIM1->SR & TIM_SR_BIF, 0U) << "the break is still there";
    TIM1->BDTR |= TIM_BDTR_MOE;
    EXPECT_EQ(TIM1->BDTR & TIM_BDTR_MOE, 0U) << "MOE cannot be set during a break";

    sim::SetInputLevel(1U, 12U, true);
    EXPECT_EQ(TIM1->BDTR & TIM_BDTR_MOE, 0U) << "no automatic output enable";
    TIM1->SR = 0U;
    EXPECT_EQ(TIM1->SR & TIM_SR_BIF, 0U);
    // Once the line is high and the flag is cleared, software can switch the outputs on again.
    TIM1->BDTR |= TIM_BDTR_MOE;
    EXPECT_NE(TIM1->BDTR & TIM_BDTR_MOE, 0U);
}

TEST_F(Tim1Test, APreloadedDeadTimeTakesEffectAtTheUpdate)
{
    RecordingPlant plant;
    ASSERT_EQ(HAL_TIMEx_EnableDeadTimePreload(&htim_), HAL_OK);
    TIM_BreakDeadTimeConfigTypeDef bdt = {};
    bdt.DeadTime = 100U;
    ASSERT_EQ(HAL_TIMEx_ConfigBreakDeadTime(&htim_, &bdt), HAL_OK);
    // With the preload enabled, the 100 just written also waits for an update; only then does it
    // count, as 100 / 170 MHz = 588 ns.
    TIM1->EGR = TIM_EGR_UG;
    EXPECT_NEAR(plant.pwm.back().dead_time_s, 100.0 / 170e6, 1e-12);  // 588 ns
    TIM1->BDTR = (TIM1->BDTR & ~TIM_BDTR_DTG) | 0xDFU;
    // The register already holds the new code, but the gates still get the old dead time.
    EXPECT_NEAR(plant.pwm.back().dead_time_s, 100.0 / 170e6, 1e-12);
    TIM1->EGR = TIM_EGR_UG;
    // DTG 110 11111: (32 + 31) x 8 tDTS = 504 / 170 MHz.
    EXPECT_NEAR(plant.pwm.back().dead_time_s, 2.9647e-6, 1e-9);
}

TEST_F(Tim1Test, SetUpCallsRefuseValuesOutOfRange)
{
    // A copy takes the bad periods, so the fixture's handle stays valid for the calls further
    // down.
    TIM_HandleTypeDef htim = htim_;
    htim.Init.Period = 0U;
    EXPECT_EQ(HAL_TIM_Base_Init(&htim), HAL_ERROR) << "a zero period blocks the counter";
    // One more than the largest value a 16-bit counter can reach.
    htim.Init.Period = 0x10000U;
    EXPECT_EQ(HAL_TIM_Base_Init(&htim), HAL_ERROR);

    TIM_OC_InitTypeDef oc = {};
    oc.OCMode = TIM_OCMODE_PWM1;
    // Channel constants go in steps of 4, so 2 names none; the pulse is still a valid 0.
    EXPECT_EQ(HAL_TIM_PWM_ConfigChannel(&htim_, &oc, 0x2U), HAL_ERROR) << "not a channel";
    oc.Pulse = 0x10000U;
    EXPECT_EQ(HAL_TIM_PWM_ConfigChannel(&htim_, &oc, TIM_CHANNEL_1), HAL_ERROR);

    TIM_BreakDeadTimeConfigTypeDef bdt = {};
    // The filter field has four bits, so 15 is the largest value; 16 would spill into the bits
    // beside it.
    bdt.BreakFilter = 16U;
    EXPECT_EQ(HAL_TIMEx_ConfigBreakDeadTime(&htim_, &bdt), HAL_ERROR);
    TIM_ClockConfigTypeDef clock = {};
    EXPECT_EQ(HAL_TIM_ConfigClockSource(&htim_, &clock), HAL_ERROR) << "no source named";
    TIM_MasterConfigTypeDef master = {TIM_TRGO_OC4REF, TIM_TRGO2_RESET, 1U};
    EXPECT_EQ(HAL_TIMEx_MasterConfigSynchronization(&htim_, &master), HAL_ERROR);
}

// The counter stopped while it counts down: CR1's DIR then reads 1 in center-aligned mode.
void StopCountingDown()
{
    TIM1->CR1 |= TIM_CR1_CEN;
    while ((TIM1->CR1 & TIM_CR1_DIR) == 0U) {
    }
    TIM1->CR1 &= ~TIM_CR1_CEN;
}

void LockAt(uint32_t level)
{
    TIM1->BDTR = level << TIM_BDTR_LOCK_Pos;
}

struct Tim1RuleCase {
    const char* what;
    std::function<void()> before;  // not under watch
    std::function<void()> act;
    const char* reg;  // the rule broken, or nullptr
    const char* words;
};

TEST_F(Tim1Test, UsageRulesOfTheManualAreReportedWhereBrokenAndOnlyThere)
{
    const auto set_up = [this] {
        TIM_HandleTypeDef htim = htim_;
        htim.Init.CounterMode = TIM_COUNTERMODE_UP;
        ASSERT_EQ(HAL_TIM_Base_Init(&htim), HAL_OK);
    };
    const auto edge_down = [] {
        TIM1->CR1 &= ~TIM_CR1_CMS;
        TIM1->CR1 |= TIM_CR1_DIR;
    };
    const auto start = [] { TIM1->CR1 |= TIM_CR1_CEN; };
    const auto unbuffer_ch1 = [] { TIM1->CCMR1 &= ~TIM_CCMR1_OC1PE; };
    const Tim1RuleCase cases[] = {
        {"edge- to center-aligned while counting",
         [&] {
             set_up();
             start();
         },
         [] { TIM1->CR1 |= TIM_CR1_CMS_0; }, "TIM1 CR1", "as long as the counter is enabled"},
        {"edge- to center-aligned with the counter stopped", set_up,
         [] { TIM1->CR1 |= TIM_CR1_CMS_0; }, nullptr, nullptr},
        {"center- to edge-aligned while counting, DIR as it reads", start,
         [] { TIM1->CR1 &= ~TIM_CR1_CMS; }, nullptr, nullptr},
        {"DIR and CMS in one write", [&] { edge_down(); }, [] { TIM1->CR1 = TIM_CR1_CMS_0; },
         "TIM1 CR1", "at the same time"},
        {"CMS cleared with DIR as it reads counting down", StopCountingDown,
         [] { TIM1->CR1 = (TIM1->CR1 & ~(TIM_CR1_CMS | TIM_CR1_DIR)) | TIM_CR1_DIR; }, nullptr,
         nullptr},
        {"CMS and DIR cleared at once counting down", StopCountingDown,
         [] { TIM1->CR1 &= ~(TIM_CR1_CMS | TIM_CR1_DIR); }, "TIM1 CR1", "at the same time"},
        {"the time base set up edge-aligned up from counting down", StopCountingDown, set_up,
         nullptr, nullptr},
        {"PWM without its preload while counting", start, unbuffer_ch1, "TIM1 CCMR1",
         "behavior is not guaranteed"},
        {"the counter started with a PWM channel unbuffered", unbuffer_ch1, start, "TIM1 CCMR1",
         "one-pulse mode"},
        {"PWM without its preload in one-pulse mode",
         [] { TIM1->CR1 |= TIM_CR1_OPM | TIM_CR1_CEN; }, unbuffer_ch1, nullptr, nullptr},
        {"channel 4 in PWM mode 2 without its preload while counting", start,
         [] {
             TIM1->CCMR2 = (TIM1->CCMR2 & ~TIM_CCMR2_OC4PE) | TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1 |
                           TIM_CCMR2_OC4M_0;
         },
         "TIM1 CCMR2", "OC4PE = 0"},
        {"DTAE changed while counting", start, [] { TIM1->DTR2 |= TIM_DTR2_DTAE; }, "TIM1 DTR2",
         "must not be modified while CEN = 1"},
        {"DTAE written before the counter starts", [] {},
         [] {
             TIM1->DTR2 |= TIM_DTR2_DTAE;
             TIM1->CR1 |= TIM_CR1_CEN;
         },
         nullptr, nullptr},
        {"BDTR read-modify-write right after BKE is set", [] {},
         [] {
             TIM1->BDTR = TIM_BDTR_BKE | 100U;
             TIM1->BDTR |= TIM_BDTR_MOE;
         },
         "TIM1 BDTR", "1 APB clock cycle"},
        {"BDTR read right after BKP is cleared", [] { TIM1->BDTR = TIM_BDTR_BKP; },
         [] {
             TIM1->BDTR = 0U;
             (void)static_cast<uint32_t>(TIM1->BDTR);
         },
         "TIM1 BDTR", "old value"},
        {"BDTR read back after another access", [] {},
         [] {
             TIM1->BDTR = TIM_BDTR_BKE | 100U;
             (void)static_cast<uint32_t>(TIM1->CCER);
             TIM1->BDTR |= TIM_BDTR_MOE;
         },
         nullptr, nullptr},
        {"BDTR read-modify-write after a write of other bits", [] { TIM1->BDTR = TIM_BDTR_BKE; },
         [] {
             TIM1->BDTR = TIM_BDTR_BKE | 100U;
             TIM1->BDTR |= TIM_BDTR_MOE;
         },
         nullptr, nullptr},
        {"an idle state at lock level 1", [] { LockAt(1U); }, [] { TIM1->CR2 |= TIM_CR2_OIS1; },
         "TIM1 CR2", "lock level 1"},
        {"the falling dead time at lock level 1", [] { LockAt(1U); }, [] { TIM1->DTR2 = 20U; },
         "TIM1 DTR2", "lock level 1"},
        {"a polarity at lock level 1", [] { LockAt(1U); }, [] { TIM1->CCER |= TIM_CCER_CC1P; },
         nullptr, nullptr},
        {"a polarity at lock level 2", [] { LockAt(2U); }, [] { TIM1->CCER |= TIM_CCER_CC2NP; },
         "TIM1 CCER", "lock level 2"},
        {"OSSR at lock level 2", [] { LockAt(2U); },
         [] { TIM1->BDTR = TIM_BDTR_LOCK_1 | TIM_BDTR_OSSR; }, "TIM1 BDTR", "lock level 2"},
        {"an output's mode at lock level 2", [] { LockAt(2U); },
         [] { TIM1->CCMR1 |= TIM_CCMR1_OC2M_3; }, nullptr, nullptr},
        {"an output's mode at lock level 3", [] { LockAt(3U); },
         [] { TIM1->CCMR2 &= ~TIM_CCMR2_OC3M_1; }, "TIM1 CCMR2", "lock level 3"},
        {"an output's preload at lock level 3", [] { LockAt(3U); },
         [] { TIM1->CCMR1 &= ~TIM_CCMR1_OC1PE; }, "TIM1 CCMR1", "lock level 3"},
        {"MOE and the enables at lock level 3", [] { LockAt(3U); },
         [] {
             TIM1->BDTR = TIM_BDTR_LOCK_Msk | TIM_BDTR_MOE;
             TIM1->CCER = 0x555U;
             TIM1->CCR1 = 10U;
         },
         nullptr, nullptr},
    };
    for (const Tim1RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh board for each case
        c.before();
        const ExpectRuleBreaks rules;
        c.act();
        if (c.reg == nullptr) {
            EXPECT_TRUE(rules.Breaks().empty()) << sim::DescribeRuleBreak(rules.Breaks().front());
            continue;
        }
        ASSERT_EQ(rules.Breaks().size(), 1U);
        EXPECT_EQ(rules.Breaks()[0].reg, c.reg);
        EXPECT_NE(rules.Breaks()[0].rule.find(c.words), std::string::npos)
            << sim::DescribeRuleBreak(rules.Breaks()[0]);
    }
}

TEST_F(Tim1Test, LockedFieldsKeepTheirValueAndTheBridgeItsShape)
{
    RecordingPlant plant;
    GatePinsToTimer();
    TIM1->CCER = 0x555U;
    TIM1->BDTR = TIM_BDTR_LOCK_Msk | TIM_BDTR_MOE;  // lock level 3
    TIM1->CR1 |= TIM_CR1_CEN;
    (void)WaitForUpdate();
    const double fraction = 1062.0 / kArr;
    ASSERT_DOUBLE_EQ(plant.pwm.back().high_fraction[0], fraction);
    {
        const ExpectRuleBreaks rules;
        // Forced active, and channel 1 active low: both frozen.
        TIM1->CCMR1 = (TIM1->CCMR1 & ~TIM_CCMR1_OC1M) | TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_0;
        TIM1->CCER |= TIM_CCER_CC1P;
        EXPECT_EQ(rules.Breaks().size(), 2U);
    }
    EXPECT_EQ(TIM1->CCMR1 & TIM_CCMR1_OC1M, TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_1);
    EXPECT_EQ(TIM1->CCER & TIM_CCER_CC1P, 0U);
    (void)WaitForUpdate();
    EXPECT_DOUBLE_EQ(plant.pwm.back().high_fraction[0], fraction) << "still PWM, active high";
    TIM1->CCR1 = 531U;
    (void)WaitForUpdate();
    EXPECT_DOUBLE_EQ(plant.pwm.back().high_fraction[0], 531.0 / kArr) << "the compare is free";
}

TEST_F(Tim1Test, AReadModifyWriteRightAfterBkeIsSetWritesTheBreakOffAgain)
{
    GatePinsToTimer();
    TIM1->AF1 = TIM_AF1_BKINE;
    TIM1->CCER = 0x555U;
    for (const bool read_at_once : {true, false}) {
        SCOPED_TRACE(read_at_once ? "read at once" : "read after another access");
        TIM1->BDTR = 0U;
        sim::SetInputLevel(1U, 12U, true);
        const ExpectRuleBreaks rules;
        TIM1->BDTR = TIM_BDTR_BKE;  // break active low, no filter
        if (!read_at_once) {
            (void)static_cast<uint32_t>(TIM1->CCER);
        }
        TIM1->BDTR |= TIM_BDTR_MOE;
        (void)static_cast<uint32_t>(TIM1->CCER);  // BDTR's own read back, later
        EXPECT_EQ(rules.Breaks().size(), read_at_once ? 1U : 0U);
        EXPECT_EQ((TIM1->BDTR & TIM_BDTR_BKE) != 0U, !read_at_once);
        // The over-current line goes low: the break acts only where BKE survived.
        sim::SetInputLevel(1U, 12U, false);
        EXPECT_EQ((TIM1->BDTR & TIM_BDTR_MOE) != 0U, read_at_once);
    }
}

}  // namespace
