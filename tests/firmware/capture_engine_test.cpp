// The power stage and the sampling engine a capture runs on: the timer after its
// preparation and after all-off, the gate enable and PB12, the sampling instant in the
// PWM period, and the sample read (its time-out: read_time_out_test.cpp).
#include "capture_enc14_board.h"

namespace {

using CaptureEngineTest = FirmwareBoardTest;

// Both values hold the bits of a register's first channel; shifted left by 8 they describe its
// second. CCMR2 thus pairs channel 3 in PWM mode 1 with channel 4 in mode 2, whose reference rises
// as the count passes CCR4 on the way up.
constexpr uint32_t kPwm1Preload = TIM_OCMODE_PWM1 | TIM_CCMR1_OC1PE;
constexpr uint32_t kPwm2Preload = TIM_OCMODE_PWM2 | TIM_CCMR1_OC1PE;

// PB15 reaches the timer through alternate function 4, the other five gate pins through 6.
void ExpectGatePinsUnderTheTimer()
{
    for (const unsigned pin : {8U, 9U, 10U}) {
        EXPECT_EQ(sim::Pin(0U, pin).mode, sim::PinMode::kAlternate) << "PA" << pin;
        EXPECT_EQ(sim::Pin(0U, pin).alternate, 6U) << "PA" << pin;
    }
    EXPECT_EQ(sim::Pin(1U, 13U).alternate, 6U);
    EXPECT_EQ(sim::Pin(1U, 14U).alternate, 6U);
    EXPECT_EQ(sim::Pin(1U, 15U).alternate, 4U);
    for (const unsigned pin : {13U, 14U, 15U}) {
        EXPECT_EQ(sim::Pin(1U, pin).mode, sim::PinMode::kAlternate) << "PB" << pin;
    }
}

// The prescaler value 1 divides 170 MHz by 2 to 85 MHz. Counting up to 2124 and back takes 4248
// ticks, 49.976 us, or about 20.01 kHz. The compare values of 1062 are half of 2124, a duty of one
// half. The level of PB12 may change the break flag but none of the other registers compared here.
TEST_F(CaptureEngineTest, PreparationLeavesTheTimerStoppedAtTwentyKilohertzWithOc4RefAsTrgo)
{
    for (const bool pb12_high : {true, false}) {
        SCOPED_TRACE(pb12_high ? "PB12 high" : "PB12 low");
        sim::SetInputLevel(1U, 12U, pb12_high);
        Tim1_Prepare20kHz();
        RunFor(sim::UsToTicks(1));  // longer than the break filter's 282 ns
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CR1), TIM_CR1_CMS_0);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->PSC), 1U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->ARR), 2124U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->RCR), 1U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCMR1), kPwm1Preload | (kPwm1Preload << 8U));
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCMR2), kPwm1Preload | (kPwm2Preload << 8U));
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR1), 1062U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR2), 1062U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR3), 1062U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR4), 1750U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CR2), TIM_TRGO_OC4REF);
        // Dead time 0xDF, break enabled active low through its filter 8, break 2 off
        // (its polarity bit set), no automatic output, main output off.
        EXPECT_EQ(static_cast<uint32_t>(TIM1->BDTR),
                  0xDFU | TIM_BDTR_BKE | (8U << TIM_BDTR_BKF_Pos) | TIM_BDTR_BK2P);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->DTR2), TIM_DTR2_DTPE);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->AF1), TIM_AF1_BKINE);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CNT), 0U);
        // The break flag sets again at once while PB12 holds the break input active.
        EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), pb12_high ? 0U : TIM_SR_BIF);
        ExpectGatePinsUnderTheTimer();
        ASSERT_FALSE(plant_.pwm.empty());
        const sim::PwmState& pwm = plant_.pwm.back();
        EXPECT_FALSE(pwm.counting);
        EXPECT_FALSE(pwm.high_driven[0] || pwm.low_driven[0]);
        // 0xDF encodes (32 + 31) * 8 = 504 clocks, and 504 / 170 MHz = 2.9647 us.
        EXPECT_NEAR(pwm.dead_time_s, 2.9647e-6, 1e-9);
        EXPECT_EQ(pwm.period_ticks, TimerTicks(4248));
    }
}

// The engine runs for 70 us, more than one PWM period, before the turn-off. The second call finds
// the stage already off and must leave the same state, so callers may repeat it.
TEST_F(CaptureEngineTest, AllOffFromRunningGatesLeavesTheSameStateOnceOrTwice)
{
    ASSERT_EQ(SyncEngine_Start(1U), HAL_OK);
    RunFor(sim::UsToTicks(70));
    ASSERT_TRUE(plant_.pwm.back().high_driven[0]);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        PowerStage_AllOff();
        EXPECT_EQ(TIM1->BDTR & TIM_BDTR_MOE, 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        EXPECT_EQ(TIM1->CR1 & TIM_CR1_CEN, 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR1), 1062U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR3), 1062U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CNT), 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), 0U);
        // Preparation gives the pins to the timer; all-off takes them back as plain outputs, so
        // their low level no longer depends on the timer's registers.
        ExpectGatePinsLow();
        const sim::PwmState& pwm = plant_.pwm.back();
        EXPECT_FALSE(pwm.counting);
        for (unsigned phase = 0; phase < 3U; ++phase) {
            EXPECT_FALSE(pwm.high_driven[phase] || pwm.low_driven[phase]) << phase;
            EXPECT_FALSE(pwm.high_gpio_on[phase] || pwm.low_gpio_on[phase]) << phase;
        }
    }
}

TEST_F(CaptureEngineTest, GatesComeOnOnlyWhenAskedForAndPb12IsHigh)
{
    struct Case {
        bool pb12_high;
        uint8_t enable_outputs;
        HAL_StatusTypeDef status;
        uint32_t ccer;
    };
    // A low PB12 refuses the start when outputs are asked for. With the outputs off the engine
    // starts at either level, which lets the currents be sampled without driving a gate.
    const Case cases[] = {
        {true, 1U, HAL_OK, TEST_ALL_CHANNELS},
        {false, 1U, HAL_ERROR, 0U},
        {false, 0U, HAL_OK, 0U},
        {true, 0U, HAL_OK, 0U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "PB12 " << c.pb12_high << " outputs " << int{c.enable_outputs});
        sim::SetInputLevel(1U, 12U, c.pb12_high);
        ASSERT_EQ(SyncEngine_Start(c.enable_outputs), c.status);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), c.ccer);
        EXPECT_EQ((TIM1->BDTR & TIM_BDTR_MOE) != 0U, c.ccer != 0U);
        if (c.status == HAL_OK) {
            EXPECT_NE(TIM1->CR1 & TIM_CR1_CEN, 0U);
            // The enable bit shows just that the counter runs; a successful read also proves that
            // its trigger reaches the ADC and that the sequence completes.
            CurrentRaw_t raw{};
            EXPECT_EQ(SyncAdc_Read(&raw), HAL_OK) << "sampling runs";
            EXPECT_EQ(plant_.pwm.back().high_driven[2], c.ccer != 0U);
        } else {
            // A refused start must not leave half an engine behind: counter, injected conversions
            // and gate pins are all back at rest before any stop is called.
            EXPECT_EQ(TIM1->CR1 & TIM_CR1_CEN, 0U);
            EXPECT_EQ(ADC1->CR & ADC_CR_JADSTART, 0U) << "the injected conversions stopped";
            ExpectGatePinsLow();
        }
        SyncEngine_Stop();
        SyncEngine_Stop();  // harmless, also after a failed start
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        EXPECT_EQ(TIM1->CR1 & TIM_CR1_CEN, 0U);
        // The stop disables the ADC too, so the start in the next case has to enable it again.
        EXPECT_EQ(ADC1->CR & (ADC_CR_JADSTART | ADC_CR_ADEN), 0U);
        ExpectGatePinsLow();
    }
}

TEST_F(CaptureEngineTest, EachPeriodIsSampledAt1750CountingUpAndReadBeforeThePeak)
{
    ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
    const sim::Ticks started = sim::Now();
    for (int sample = 0; sample < 4; ++sample) {
        CurrentRaw_t raw{};
        ASSERT_EQ(SyncAdc_Read(&raw), HAL_OK);
        // The count is taken right after the read returns. The upper bound of 2000 leaves 28
        // ticks, 0.33 us, between the end of the sequence at 1972 and this line.
        const uint32_t cnt = TIM1->CNT;
        // The sequence ends 222 ticks after the trigger at 1750, 1.8 us before the peak.
        EXPECT_GE(cnt, 1972U) << sample;
        EXPECT_LT(cnt, 2000U) << sample;
        // The counter passes the same values on its way down, so the count alone would not tell
        // the two halves of the period apart.
        EXPECT_EQ(TIM1->CR1 & TIM_CR1_DIR, 0U) << sample;
    }
    SyncEngine_Stop();
    ASSERT_EQ(plant_.sample_times.size(), 4U);
    // Phase U is held 24.5 ADC cycles (0.576 us) after the trigger, 20.59 us after the
    // counter left 0; one sample per 4248 ticks.
    const sim::Ticks held = started + TimerTicks(1750) + 49U * sim::TicksPerCycle(85'000'000U);
    // The start time is read after SyncEngine_Start returns, not at the counter's first tick, so a
    // difference of one timer tick, about 12 ns, is allowed.
    EXPECT_NEAR(static_cast<double>(plant_.sample_times[0]), static_cast<double>(held),
                static_cast<double>(TimerTicks(1)));
    // Spacing is compared exactly because the start time drops out of it; a skipped period would
    // show as 8496 ticks.
    for (std::size_t k = 1; k < plant_.sample_times.size(); ++k) {
        EXPECT_EQ(plant_.sample_times[k] - plant_.sample_times[k - 1], TimerTicks(4248)) << k;
    }
}

TEST_F(CaptureEngineTest, ASequenceAlreadyCompleteIsTakenAtOnceAndItsFlagsCleared)
{
    plant_.adc = [](unsigned phase, uint32_t) { return static_cast<uint16_t>(2000U + phase); };
    ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
    // The first sequence ends at tick 1972, 23.2 us after the start, and the second is triggered
    // at 1750 + 4248 = 5998, 70.6 us. At 30 us exactly one is therefore waiting.
    RunFor(sim::UsToTicks(30));
    ASSERT_EQ(plant_.sample_times.size(), 1U) << "the first sequence has completed";
    const sim::Ticks before = sim::Now();
    CurrentRaw_t raw{};
    ASSERT_EQ(SyncAdc_Read(&raw), HAL_OK);
    // 40 processor cycles are 0.24 us, far too short to have waited for another sequence.
    EXPECT_LT(sim::Now() - before, Cycles(40));
    EXPECT_EQ(raw.u, 2000U);
    EXPECT_EQ(raw.v, 2001U);
    EXPECT_EQ(raw.w, 2002U);
    // If the flags stayed set, the next read would take this sequence again as if it were new.
    EXPECT_EQ(ADC1->ISR & (ADC_ISR_JEOC | ADC_ISR_JEOS), 0U);
    SyncEngine_Stop();
}

// A sequence that completed after the last read of an engine stopped since is never
// taken for the next start's first sample: that one is read after its own trigger.
TEST_F(CaptureEngineTest, AStaleEndOfSequenceIsNeverTakenForANewSample)
{
    plant_.adc = [](unsigned, uint32_t sample) { return static_cast<uint16_t>(2000U + sample); };
    ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
    RunFor(sim::UsToTicks(30));
    SyncEngine_Stop();
    ASSERT_EQ(plant_.sample_times.size(), 1U) << "a sequence completed, never read";

    ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
    CurrentRaw_t raw{};
    ASSERT_EQ(SyncAdc_Read(&raw), HAL_OK);
    EXPECT_EQ(plant_.sample_times.size(), 2U);
    EXPECT_EQ(raw.u, 2001U) << "the new sequence's reading";
    const uint32_t cnt = TIM1->CNT;
    EXPECT_GE(cnt, 1972U);
    EXPECT_LT(cnt, 2000U);
    SyncEngine_Stop();
}

}  // namespace
