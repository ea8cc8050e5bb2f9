// TIM1 reconfigured while it counts, as the firmware does not do yet: the TRGO source and
// the output modes switched, the dead time, the compares, the top, the prescaler and the
// repetition counter changed with and without their preloads, and the other alignment
// with the same top. Each change is made just after an update; what follows is read from
// the trigger of the ADC on TRGO's rising edge, the update flag and the bridge the plant
// is told.
#include <cmath>
#include <optional>

#include "board_fixture.h"
#include "chip_rule_guard.h"
#include "tim_adc_spi_plant.h"

namespace {

constexpr uint32_t kArr = 2124U;
constexpr uint32_t kOc1Pwm2 = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_1 | TIM_CCMR1_OC1M_0;
constexpr uint32_t kOc4Pwm2 = TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1 | TIM_CCMR2_OC4M_0;
constexpr uint32_t kOc4Pwm1 = TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1;
constexpr uint32_t kMmsOc1Ref = TIM_CR2_MMS_2;
constexpr uint32_t kMmsOc4Ref = TIM_CR2_MMS_2 | TIM_CR2_MMS_1 | TIM_CR2_MMS_0;
constexpr uint32_t kDeadTime588ns = 100U;
constexpr uint32_t kDeadTime2965ns = 0xDFU;  // (32 + 31) x 8 tDTS
// The ADC samples its one rank 24.5 ADC cycles (49 half cycles at 42.5 MHz) after the
// trigger.
constexpr sim::Ticks kSampleDelay = 49U * sim::TicksPerCycle(85'000'000U);

// The counter at 85 MHz (PSC = 1), centre-aligned to 2124: OC1 in PWM mode 2 at 1500,
// OC4 in PWM mode 2 at 1750 as TRGO (rising at 1750 counting up), both preloaded; an
// update at every valley (RCR = 1), the dead time preloaded, CH1 on its pin. ADC1
// converts channel 1 at each rising edge of TRGO.
void StartTimerAndAdc(ADC_HandleTypeDef* hadc)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    Pa8ToTim1Ch1();
    ASSERT_EQ(InitAdc1(hadc), HAL_OK);
    ADC_InjectionConfTypeDef config = {};
    config.InjectedChannel = ADC_CHANNEL_1;
    config.InjectedRank = ADC_INJECTED_RANK_1;
    config.InjectedSamplingTime = ADC_SAMPLETIME_24CYCLES_5;
    config.InjectedNbrOfConversion = 1U;
    config.ExternalTrigInjecConv = ADC_EXTERNALTRIGINJEC_T1_TRGO;
    config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_RISING;
    ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(hadc, &config), HAL_OK);

    __HAL_RCC_TIM1_CLK_ENABLE();
    TIM1->PSC = 1U;
    TIM1->ARR = kArr;
    TIM1->RCR = 1U;
    TIM1->CR1 = TIM_CR1_CMS_0;
    TIM1->CCMR1 = kOc1Pwm2 | TIM_CCMR1_OC1PE;
    TIM1->CCMR2 = kOc4Pwm2 | TIM_CCMR2_OC4PE;
    TIM1->CCR1 = 1500U;
    TIM1->CCR4 = 1750U;
    TIM1->CCER = TIM_CCER_CC1E | TIM_CCER_CC1NE;
    TIM1->DTR2 = TIM_DTR2_DTPE;
    TIM1->BDTR = TIM_BDTR_MOE | kDeadTime588ns;
    TIM1->CR2 = kMmsOc4Ref;
    TIM1->EGR = TIM_EGR_UG;
    TIM1->SR = 0U;
    ASSERT_EQ(HAL_ADCEx_InjectedStart(hadc), HAL_OK);
    TIM1->CR1 |= TIM_CR1_CEN;
}

sim::Ticks WaitForUpdate()
{
    while ((TIM1->SR & TIM_SR_UIF) == 0U) {
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    }
    const sim::Ticks at = sim::Now();
    TIM1->SR = ~TIM_SR_UIF;
    return at;
}

// Counter ticks at 85 MHz.
double CounterTicks(sim::Ticks ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(sim::TicksPerCycle(85'000'000U));
}

// Counter ticks from `from` to the first trigger after it, if one came before `until`.
std::optional<double> FirstTrigger(const RecordingPlant& plant, sim::Ticks from, sim::Ticks until)
{
    for (const AdcSampleSeen& sample : plant.samples) {
        const sim::Ticks trigger = sample.at - kSampleDelay;
        if (trigger > from && trigger < until) {
            return CounterTicks(trigger - from);
        }
    }
    return std::nullopt;
}

struct Reconfiguration {
    const char* what;
    void (*change)();
    // What follows, 85 MHz counter ticks from an update: the trigger in the period of the
    // change (0: not looked at), the next update, and the trigger and the update after it.
    double trigger_before;
    double update;
    double trigger_after;
    double update_after;
    // The bridge once the next update has passed: the dead time, CH1's high fraction,
    // the PWM period in 85 MHz counter ticks and whether CH1 drives its gate.
    double dead_time_s;
    double high_fraction;
    double period;
    bool driven = true;
};

constexpr double kCentre = 2.0 * kArr;
constexpr double kDead588 = kDeadTime588ns / 170e6;
constexpr double kPwm2At1500 = 1.0 - 1500.0 / kArr;

const Reconfiguration kReconfigurations[] = {
    {"nothing", [] {}, 1750, kCentre, 1750, kCentre, kDead588, kPwm2At1500, kCentre},
    {"TRGO switched from OC4REF to OC1REF", [] { TIM1->CR2 = kMmsOc1Ref; }, 1500, kCentre, 1500,
     kCentre, kDead588, kPwm2At1500, kCentre},
    // OC4REF rises at once (the count is below 1750), and then where it counts down past it.
    {"TRGO's OC4M from PWM mode 2 to 1: the rising edge comes counting down",
     [] { TIM1->CCMR2 = kOc4Pwm1 | TIM_CCMR2_OC4PE; }, 3, kCentre, 2 * kArr - 1750, kCentre,
     kDead588, kPwm2At1500, kCentre},
    {"OC1M to forced active",
     [] { TIM1->CCMR1 = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_0 | TIM_CCMR1_OC1PE; }, 1750, kCentre,
     1750, kCentre, kDead588, 1.0, kCentre},
    {"a preloaded dead time reaching the bridge at the update",
     [] { TIM1->BDTR = TIM_BDTR_MOE | kDeadTime2965ns; }, 1750, kCentre, 1750, kCentre,
     504.0 / 170e6, kPwm2At1500, kCentre},
    {"CKD to 2: the dead time's unit doubles at once", [] { TIM1->CR1 |= TIM_CR1_CKD_0; }, 1750,
     kCentre, 1750, kCentre, 2 * kDead588, kPwm2At1500, kCentre},
    // MOE clears at the break and comes back by itself at the update.
    {"a software break with AOE",
     [] {
         TIM1->BDTR = TIM_BDTR_MOE | TIM_BDTR_AOE | kDeadTime588ns;
         TIM1->EGR = TIM_EGR_BG;
     },
     1750, kCentre, 1750, kCentre, kDead588, kPwm2At1500, kCentre},
    {"a software break without AOE", [] { TIM1->EGR = TIM_EGR_BG; }, 1750, kCentre, 1750, kCentre,
     kDead588, kPwm2At1500, kCentre, false},
    {"CCR1 preloaded", [] { TIM1->CCR1 = 600U; }, 1750, kCentre, 1750, kCentre, kDead588,
     1.0 - 600.0 / kArr, kCentre},
    {"CCR4 preloaded: the trigger moves at the update", [] { TIM1->CCR4 = 1200U; }, 1750, kCentre,
     1200, kCentre, kDead588, kPwm2At1500, kCentre},
    {"CCR4 without its preload: the trigger moves at once",
     [] {
         const ExpectRuleBreaks compare_unbuffered;
         TIM1->CCMR2 = kOc4Pwm2;
         TIM1->CCR4 = 1200U;
     },
     1200, kCentre, 1200, kCentre, kDead588, kPwm2At1500, kCentre},
    {"ARR without its preload: the period shortens at once", [] { TIM1->ARR = 1800U; }, 1750, 3600,
     1750, 3600, kDead588, 1.0 - 1500.0 / 1800.0, 3600},
    {"ARR preloaded: the period shortens at the update",
     [] {
         TIM1->CR1 |= TIM_CR1_ARPE;
         TIM1->ARR = 1800U;
     },
     1750, kCentre, 1750, 3600, kDead588, 1.0 - 1500.0 / 1800.0, 3600},
    // PSC = 2: a counter tick is 3 kernel cycles, 1.5 of the 85 MHz ticks.
    {"PSC from 1 to 2 at the update", [] { TIM1->PSC = 2U; }, 1750, kCentre, 1.5 * 1750,
     1.5 * kCentre, kDead588, kPwm2At1500, 1.5 * kCentre},
    {"RCR from 1 to 3: two periods a repetition from the update", [] { TIM1->RCR = 3U; }, 1750,
     kCentre, 1750, 2 * kCentre, kDead588, kPwm2At1500, kCentre},
    // Stopped at the valley it has just passed, so DIR does not change with CMS.
    {"edge-aligned with the same ARR: 2125 a period, an update every second",
     [] {
         TIM1->CR1 = 0U;
         TIM1->CR1 = TIM_CR1_CEN;
     },
     0, 0, 1750, 2 * (kArr + 1.0), kDead588, 1.0 - 1500.0 / (kArr + 1.0), kArr + 1.0},
};

TEST(Tim1ReconfiguredWhileCounting, FollowsEachChangeAsTheChipDoes)
{
    for (const Reconfiguration& row : kReconfigurations) {
        SCOPED_TRACE(row.what);
        StartFreshBoard(&CountTick);
        ASSERT_EQ(HAL_Init(), HAL_OK);
        RecordingPlant plant;
        ADC_HandleTypeDef hadc = {};
        ASSERT_NO_FATAL_FAILURE(StartTimerAndAdc(&hadc));
        (void)WaitForUpdate();
        const sim::Ticks start = WaitForUpdate();
        row.change();
        const sim::Ticks first = WaitForUpdate();
        const sim::Ticks second = WaitForUpdate();
        constexpr double kSlack = 3.0;  // the polls' time on either side
        if (row.update != 0) {
            EXPECT_NEAR(CounterTicks(first - start), row.update, kSlack);
            EXPECT_NEAR(FirstTrigger(plant, start, first).value_or(-1.0), row.trigger_before,
                        kSlack);
        }
        EXPECT_NEAR(CounterTicks(second - first), row.update_after, kSlack);
        EXPECT_NEAR(FirstTrigger(plant, first, second).value_or(-1.0), row.trigger_after, kSlack);
        ASSERT_FALSE(plant.pwm.empty());
        const sim::PwmState& bridge = plant.pwm.back();
        EXPECT_NEAR(bridge.dead_time_s, row.dead_time_s, 1e-10);
        EXPECT_NEAR(bridge.high_fraction[0], row.high_fraction, 1e-9);
        EXPECT_EQ(bridge.high_driven[0], row.driven);
        EXPECT_EQ(bridge.period_ticks, static_cast<uint32_t>(std::lround(
                                           row.period * 2.0 * sim::TicksPerCycle(170'000'000U))));
    }
}

}  // namespace
