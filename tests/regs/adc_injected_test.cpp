// ADC1's set-up and injected group against the ADC model: the sequence registers, the
// conversion timing of the sampling time and clock, the TIM1 trigger, stop, and the
// refusals.
#include <cstddef>
#include <vector>

#include "board_fixture.h"
#include "tim_adc_spi_plant.h"

namespace {

// ADC clock 170 MHz / 4 = 42.5 MHz: 32 base ticks a cycle.
constexpr sim::Ticks AdcHalfCycles(uint64_t half_cycles)
{
    // Half a cycle of 42.5 MHz is one cycle of 85 MHz, 16 base ticks. Counting in halves keeps the
    // sampling times whole: 24.5 cycles are 49 half cycles.
    return half_cycles * sim::TicksPerCycle(85'000'000U);
}
constexpr uint32_t kChannels[3] = {ADC_CHANNEL_1, ADC_CHANNEL_2, ADC_CHANNEL_12};

class AdcInjectedTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        ASSERT_EQ(InitAdc1(&hadc_), HAL_OK);
    }

    // Sets up the three ranks with one call each, since the HAL takes an injected group rank by
    // rank, and returns the first status that is not HAL_OK. The ADC must not be armed: the HAL
    // then answers HAL_ERROR.
    HAL_StatusTypeDef ConfigureSequence(uint32_t trigger, uint32_t edge,
                                        uint32_t sampling = ADC_SAMPLETIME_24CYCLES_5)
    {
        ADC_InjectionConfTypeDef config = {};
        config.InjectedSamplingTime = sampling;
        config.InjectedNbrOfConversion = 3U;
        config.ExternalTrigInjecConv = trigger;
        config.ExternalTrigInjecConvEdge = edge;
        for (uint32_t rank = 0; rank < 3U; ++rank) {
            config.InjectedChannel = kChannels[rank];
            config.InjectedRank = rank + 1U;
            const HAL_StatusTypeDef status = HAL_ADCEx_InjectedConfigChannel(&hadc_, &config);
            if (status != HAL_OK) {
                return status;
            }
        }
        return HAL_OK;
    }

    static void WaitForSequence()
    {
        // The empty loop ends because each register read costs virtual time, which lets the
        // simulated conversion go on. There is no time limit, so a caller must know that a
        // sequence will come.
        while ((ADC1->ISR & ADC_ISR_JEOS) == 0U) {
        }
    }

    // TIM1 as the power stage prepares it: 20 kHz centre-aligned, counter stopped,
    // OC4REF (PWM mode 2 at 1750) as TRGO, or TRGO at every update of each over- and
    // underflow. Set up before the ADC is armed: changing the TRGO source can make an edge.
    static void PrepareTimer(bool trgo_on_update = false)
    {
        __HAL_RCC_TIM1_CLK_ENABLE();
        // 170 MHz / 2 gives 85 MHz; up to 2124 and back down is 4248 counts, 49.98 us. With RCR =
        // 1 one update comes per period, with RCR = 0 one at both ends, 2124 counts apart.
        TIM1->PSC = 1U;
        TIM1->ARR = 2124U;
        TIM1->RCR = trgo_on_update ? 0U : 1U;
        TIM1->CR1 = TIM_CR1_CMS_0;
        TIM1->CCMR2 = TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1 | TIM_CCMR2_OC4M_0 | TIM_CCMR2_OC4PE;
        TIM1->CCR4 = 1750U;
        TIM1->CR2 =
            trgo_on_update ? TIM_CR2_MMS_1 : (TIM_CR2_MMS_2 | TIM_CR2_MMS_1 | TIM_CR2_MMS_0);
        // PSC, RCR and CCR4 are buffered: UG loads them now instead of at the first update, which
        // would come after a stretch at the old prescaler. It also sets UIF, which the next line
        // clears.
        TIM1->EGR = TIM_EGR_UG;
        TIM1->SR = 0U;
    }

    // A sequence started by each rising edge of TRGO, the timer as PrepareTimer leaves it,
    // and the counter started.
    void StartOnRisingTrgo()
    {
        // ASSERT_ returns from this helper only, not from the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. The counter starts last, with the ADC already armed, so that
        // the first rising edge is not missed.
        ASSERT_EQ(
            ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
            HAL_OK);
        PrepareTimer();
        ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
        TIM1->CR1 |= TIM_CR1_CEN;
    }

    ADC_HandleTypeDef hadc_ = {};
};

TEST_F(AdcInjectedTest, SetUpWritesTheSequenceTheTriggerAndTheSamplingTimes)
{
    ASSERT_EQ(ConfigureSequence(ADC_INJECTED_SOFTWARE_START, ADC_EXTERNALTRIGINJECCONV_EDGE_NONE),
              HAL_OK);
    // JL holds the length less one, so three ranks are 2. The channel numbers 1, 2 and 12 follow
    // in the JSQ fields, and a software start leaves the trigger bits at 0.
    const uint32_t sequence = (2U << ADC_JSQR_JL_Pos) | (1U << ADC_JSQR_JSQ1_Pos) |
                              (2U << ADC_JSQR_JSQ2_Pos) | (12U << ADC_JSQR_JSQ3_Pos);
    EXPECT_EQ(static_cast<uint32_t>(ADC1->JSQR), sequence);
    // Code 3 stands for 24.5 cycles. A field has three bits: channel 1 sits at bit 3, channel 2 at
    // bit 6, and channel 12 at (12 - 10) * 3 = 6 in SMPR2.
    EXPECT_EQ(static_cast<uint32_t>(ADC1->SMPR1), (3U << 3U) | (3U << 6U));  // channels 1, 2
    EXPECT_EQ(static_cast<uint32_t>(ADC1->SMPR2), 3U << 6U);                 // channel 12
    EXPECT_EQ(ADC12_COMMON->CCR & (ADC_CCR_CKMODE_Msk | ADC_CCR_DUAL_Msk), ADC_CCR_CKMODE_Msk);

    ASSERT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
        HAL_OK);
    // TIM1's TRGO is trigger number 0, so the edge bits alone change.
    EXPECT_EQ(static_cast<uint32_t>(ADC1->JSQR), sequence | ADC_JSQR_JEXTEN_0);
}

TEST_F(AdcInjectedTest, SetUpWritesJsqrAndSmprOnTheReadyAdcThenLeavesItDisabled)
{
    sim::StartAccessLog();
    ASSERT_EQ(ConfigureSequence(ADC_INJECTED_SOFTWARE_START, ADC_EXTERNALTRIGINJECCONV_EDGE_NONE),
              HAL_OK);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    // Per rank: ADEN set, ADRDY seen, JSQR then SMPR written and read back, ADDIS set.
    enum Step : std::size_t { kEnable, kReady, kJsqr, kJsqrBack, kSmpr, kSmprBack, kDisable };
    constexpr std::size_t kSteps = 7U;
    std::vector<std::size_t> at[kSteps];
    for (std::size_t i = 0; i < log.size(); ++i) {
        const sim::RegisterAccess& a = log[i];
        if (a.base != ADC1_BASE) {
            continue;
        }
        const bool smpr =
            a.offset == offsetof(ADC_TypeDef, SMPR1) || a.offset == offsetof(ADC_TypeDef, SMPR2);
        if (a.write && a.offset == offsetof(ADC_TypeDef, CR) && (a.value & ADC_CR_ADEN) != 0U) {
            at[kEnable].push_back(i);
        } else if (!a.write && a.offset == offsetof(ADC_TypeDef, ISR) &&
                   (a.value & ADC_ISR_ADRDY) != 0U) {
            at[kReady].push_back(i);
        } else if ((a.offset == offsetof(ADC_TypeDef, JSQR) || smpr) && a.write) {
            at[smpr ? kSmpr : kJsqr].push_back(i);
        } else if ((a.offset == offsetof(ADC_TypeDef, JSQR) || smpr) && i > 0U &&
                   log[i - 1U].write && log[i - 1U].offset == a.offset) {
            at[smpr ? kSmprBack : kJsqrBack].push_back(i);  // read back after its write
        } else if (a.write && a.offset == offsetof(ADC_TypeDef, CR) &&
                   (a.value & ADC_CR_ADDIS) != 0U) {
            at[kDisable].push_back(i);
        }
    }
    for (std::size_t step = 0; step < kSteps; ++step) {
        ASSERT_EQ(at[step].size(), 3U) << "step " << step;
    }
    for (std::size_t rank = 0; rank < 3U; ++rank) {
        for (std::size_t step = 1; step < kSteps; ++step) {
            EXPECT_LT(at[step - 1U][rank], at[step][rank]) << "rank " << rank << " step " << step;
        }
    }
    EXPECT_EQ(ADC1->CR & ADC_CR_ADEN, 0U);
}

TEST_F(AdcInjectedTest, ASequenceSamplesEachRankForItsSamplingTimeThenConverts)
{
    RecordingPlant plant;
    ASSERT_EQ(ConfigureSequence(ADC_INJECTED_SOFTWARE_START, ADC_EXTERNALTRIGINJECCONV_EDGE_NONE),
              HAL_OK);
    ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
    const sim::Ticks started = sim::Now();
    WaitForSequence();
    // 24.5 cycles of sampling, 12.5 of conversion per rank: 111 cycles, 2.612 us.
    EXPECT_GE(sim::Now() - started, AdcHalfCycles(222));
    EXPECT_LT(sim::Now() - started, AdcHalfCycles(222) + sim::UsToTicks(1) / 10U);
    ASSERT_EQ(plant.samples.size(), 3U);
    const sim::Ticks first = plant.samples[0].at;
    EXPECT_EQ(plant.samples[1].at - first, AdcHalfCycles(74));
    EXPECT_EQ(plant.samples[2].at - first, AdcHalfCycles(148));
    for (unsigned rank = 0; rank < 3U; ++rank) {
        EXPECT_EQ(plant.samples[rank].channel, kChannels[rank]);
    }
    // The plant's code here is 1000 plus the channel number, so 1012 in JDR3 shows that the third
    // rank converted channel 12.
    EXPECT_EQ(static_cast<uint32_t>(ADC1->JDR1), 1001U);
    EXPECT_EQ(static_cast<uint32_t>(ADC1->JDR2), 1002U);
    EXPECT_EQ(static_cast<uint32_t>(ADC1->JDR3), 1012U);
    EXPECT_EQ(ADC1->ISR & (ADC_ISR_JEOC | ADC_ISR_JEOS), ADC_ISR_JEOC | ADC_ISR_JEOS);
    EXPECT_EQ(ADC1->CR & ADC_CR_JADSTART, 0U) << "a software-started sequence ends its start";
}

TEST_F(AdcInjectedTest, Tim1TrgoStartsOneSequencePerPeriodAt1750CountingUp)
{
    RecordingPlant plant;
    ASSERT_NO_FATAL_FAILURE(StartOnRisingTrgo());
    const sim::Ticks started = sim::Now();
    for (int period = 0; period < 3; ++period) {
        WaitForSequence();
        // The flags are cleared by writing 1. Left set, JEOS would end the next wait at once and
        // the samples would not be there yet.
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    }
    ASSERT_EQ(plant.samples.size(), 9U);
    // The first rank holds its sample 24.5 ADC cycles after the counter passed 1750.
    const sim::Ticks trigger = started + TimerTicks(1750);
    EXPECT_NEAR(static_cast<double>(plant.samples[0].at),
                static_cast<double>(trigger + AdcHalfCycles(49)),
                static_cast<double>(TimerTicks(1)));
    // 4248 counts is a whole up-and-down period: the compare is passed twice in it, but the way
    // down makes a falling edge, which is not selected.
    EXPECT_EQ(plant.samples[3].at - plant.samples[0].at, TimerTicks(4248));
    EXPECT_EQ(plant.samples[6].at - plant.samples[3].at, TimerTicks(4248));
    EXPECT_NE(ADC1->CR & ADC_CR_JADSTART, 0U) << "armed for the next trigger";
}

TEST_F(AdcInjectedTest, ANewTriggerCompareMovesTheSequenceFromTheNextUpdateOn)
{
    // CCR4 is preloaded: written in a steady run, it moves the trigger from the next update
    // (the valley) on, and the periods after keep the new place.
    RecordingPlant plant;
    ASSERT_NO_FATAL_FAILURE(StartOnRisingTrgo());
    for (int period = 0; period < 4; ++period) {
        WaitForSequence();
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
        // Written after the second sequence, which still came at 1750. The third comes at 1500,
        // 250 counts early, so one gap is 3998 counts and the next is 4248 again.
        if (period == 1) {
            TIM1->CCR4 = 1500U;
        }
    }
    ASSERT_EQ(plant.samples.size(), 12U);
    EXPECT_EQ(plant.samples[3].at - plant.samples[0].at, TimerTicks(4248));
    EXPECT_EQ(plant.samples[6].at - plant.samples[3].at, TimerTicks(4248 - 250));
    EXPECT_EQ(plant.samples[9].at - plant.samples[6].at, TimerTicks(4248));
}

TEST_F(AdcInjectedTest, TheEdgeJsqrSelectsStartsTheSequenceAlsoWhenChangedBetweenRuns)
{
    // OC4REF rises at 1750 counting up and falls at 1750 counting down, 748 counts later.
    // A falling edge no one hears has no event of its own; once JSQR selects it, it must
    // start the sequence from the next period on.
    RecordingPlant plant;
    PrepareTimer();
    ASSERT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
        HAL_OK);
    ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
    TIM1->CR1 |= TIM_CR1_CEN;
    const sim::Ticks started = sim::Now();
    for (int period = 0; period < 2; ++period) {
        WaitForSequence();
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    }
    // Stopped first because an armed ADC refuses a new sequence. The timer runs on, so its phase
    // still counts from `started`.
    ASSERT_EQ(HAL_ADCEx_InjectedStop(&hadc_), HAL_OK);
    ASSERT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_FALLING),
        HAL_OK);
    ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
    WaitForSequence();
    ASSERT_EQ(plant.samples.size(), 9U);
    const sim::Ticks period = TimerTicks(4248);
    // The counter started from 0, so the remainder is the place within the period: 1750 up, then
    // 374 to the top and 374 back give 2498, plus 24.5 ADC cycles. A start on the rising edge
    // would show 1750 plus the same delay.
    const sim::Ticks since_rise = (plant.samples[6].at - started) % period;
    EXPECT_NEAR(static_cast<double>(since_rise),
                static_cast<double>(TimerTicks(1750 + 748) + AdcHalfCycles(49)),
                static_cast<double>(TimerTicks(1)));
}

TEST_F(AdcInjectedTest, ASequenceChangedBetweenTriggersSamplesAsNowSetOut)
{
    // Between runs the sampling time alone, then the ranks with it: each sequence after is
    // set out as the registers stand at its trigger.
    RecordingPlant plant;
    ASSERT_NO_FATAL_FAILURE(StartOnRisingTrgo());
    WaitForSequence();
    const auto last_sequence = [&plant](std::size_t ranks) {
        return std::vector<AdcSampleSeen>(plant.samples.end() - static_cast<std::ptrdiff_t>(ranks),
                                          plant.samples.end());
    };
    const auto next_sequence = [this] {
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
        ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
        WaitForSequence();
    };
    const sim::Ticks first = plant.samples[0].at;
    ASSERT_EQ(HAL_ADCEx_InjectedStop(&hadc_), HAL_OK);
    // Channels 1 and 2 from 24.5 to 92.5 cycles (SMP code 5, 185 half cycles).
    ADC1->SMPR1 = (5U << 3U) | (5U << 6U);
    ASSERT_NO_FATAL_FAILURE(next_sequence());
    std::vector<AdcSampleSeen> seen = last_sequence(3U);
    const sim::Ticks trigger = seen[0].at - AdcHalfCycles(185);
    EXPECT_EQ((trigger - (first - AdcHalfCycles(49))) % TimerTicks(4248), 0U)
        << "the trigger stays at 1750";
    EXPECT_EQ(seen[1].at - seen[0].at, AdcHalfCycles(25 + 185));
    EXPECT_EQ(seen[2].at - seen[1].at, AdcHalfCycles(25 + 49)) << "channel 12 keeps its time";

    ASSERT_EQ(HAL_ADCEx_InjectedStop(&hadc_), HAL_OK);
    ADC_InjectionConfTypeDef config = {};
    config.InjectedChannel = ADC_CHANNEL_12;
    config.InjectedRank = ADC_INJECTED_RANK_1;
    config.InjectedSamplingTime = ADC_SAMPLETIME_2CYCLES_5;
    config.InjectedNbrOfConversion = 1U;
    config.ExternalTrigInjecConv = ADC_EXTERNALTRIGINJEC_T1_TRGO;
    config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_RISING;
    ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(&hadc_, &config), HAL_OK);
    const std::size_t before = plant.samples.size();
    ASSERT_NO_FATAL_FAILURE(next_sequence());
    ASSERT_EQ(plant.samples.size(), before + 1U) << "one rank";
    seen = last_sequence(1U);
    EXPECT_EQ(seen[0].channel, 12U);
    EXPECT_EQ((seen[0].at - AdcHalfCycles(5) - trigger) % TimerTicks(4248), 0U);
}

TEST_F(AdcInjectedTest, TriggersDuringASequenceAreIgnored)
{
    RecordingPlant plant;
    // 640.5 + 12.5 cycles per rank: 46 us a sequence, triggered by every update of a
    // timer that updates each 25 us.
    ASSERT_EQ(ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO,
                                ADC_EXTERNALTRIGINJECCONV_EDGE_RISING, ADC_SAMPLETIME_640CYCLES_5),
              HAL_OK);
    PrepareTimer(true);
    ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
    TIM1->CR1 |= TIM_CR1_CEN;
    for (int sequence = 0; sequence < 4; ++sequence) {
        WaitForSequence();
        ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    }
    ASSERT_EQ(plant.samples.size(), 12U);
    // The sequence from the update at 0 us ends at 46 us. The update at 25 us falls into it, the
    // one at 50 us starts the next, hence two updates or 4248 counts.
    EXPECT_EQ(plant.samples[3].at - plant.samples[0].at, TimerTicks(4248))
        << "every second trigger falls into a sequence";
}

TEST_F(AdcInjectedTest, StopEndsTheSequenceAndDisablesTheAdc)
{
    ASSERT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
        HAL_OK);
    ASSERT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_OK);
    EXPECT_EQ(HAL_ADCEx_InjectedStart(&hadc_), HAL_BUSY);
    EXPECT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
        HAL_ERROR)
        << "no reconfiguration while armed";
    ASSERT_EQ(HAL_ADCEx_InjectedStop(&hadc_), HAL_OK);
    EXPECT_EQ(ADC1->CR & (ADC_CR_JADSTART | ADC_CR_ADEN), 0U);
    PrepareTimer();
    TIM1->CR1 |= TIM_CR1_CEN;
    const sim::Ticks until = sim::Now() + sim::UsToTicks(200);
    // Four timer periods with rising edges pass here; the CNT reads are what moves virtual time
    // on.
    while (sim::Now() < until) {
        (void)static_cast<uint32_t>(TIM1->CNT);
    }
    EXPECT_EQ(ADC1->ISR & ADC_ISR_JEOS, 0U);
}

TEST_F(AdcInjectedTest, AStalledSequenceNeverEnds)
{
    TestFaults().adc_stall = true;
    ASSERT_NO_FATAL_FAILURE(StartOnRisingTrgo());
    // The wait has its own limit of 1 ms, about 20 triggers, as WaitForSequence would never return
    // with this fault.
    const sim::Ticks until = sim::Now() + sim::MsToTicks(1);
    while (sim::Now() < until && (ADC1->ISR & ADC_ISR_JEOC) == 0U) {
    }
    EXPECT_EQ(ADC1->ISR & (ADC_ISR_JEOC | ADC_ISR_JEOS), 0U);
    EXPECT_EQ(HAL_ADCEx_InjectedStop(&hadc_), HAL_OK);
}

TEST_F(AdcInjectedTest, InjectedSetUpRefusesWhatIsNotOfferedAndAnAdcThatDoesNotTakeIt)
{
    struct Case {
        const char* what;
        void (*change)(ADC_InjectionConfTypeDef*);
    };
    const Case cases[] = {
        {"differential input",
         [](ADC_InjectionConfTypeDef* c) { c->InjectedSingleDiff = ADC_DIFFERENTIAL_ENDED; }},
        {"an offset", [](ADC_InjectionConfTypeDef* c) { c->InjectedOffsetNumber = 1U; }},
        {"rank beyond the length", [](ADC_InjectionConfTypeDef* c) { c->InjectedRank = 4U; }},
        {"a channel that does not exist",
         [](ADC_InjectionConfTypeDef* c) { c->InjectedChannel = 19U; }},
        {"a trigger without an edge",
         [](ADC_InjectionConfTypeDef* c) { c->ExternalTrigInjecConvEdge = 0U; }},
        {"queued sequences", [](ADC_InjectionConfTypeDef* c) { c->QueueInjectedContext = ENABLE; }},
    };
    // A set-up is accepted first and then changed in one field, so a refusal can come from that
    // field alone.
    for (const Case& c : cases) {
        ADC_InjectionConfTypeDef config = {};
        config.InjectedChannel = ADC_CHANNEL_1;
        config.InjectedRank = ADC_INJECTED_RANK_1;
        config.InjectedNbrOfConversion = 3U;
        config.ExternalTrigInjecConv = ADC_EXTERNALTRIGINJEC_T1_TRGO;
        config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_RISING;
        ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(&hadc_, &config), HAL_OK) << c.what;
        c.change(&config);
        EXPECT_EQ(HAL_ADCEx_InjectedConfigChannel(&hadc_, &config), HAL_ERROR) << c.what;
    }

    TestFaults().adc_config_fail = true;
    EXPECT_EQ(ConfigureSequence(ADC_INJECTED_SOFTWARE_START, ADC_EXTERNALTRIGINJECCONV_EDGE_NONE),
              HAL_OK);
    EXPECT_EQ(
        ConfigureSequence(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING),
        HAL_ERROR);
}

}  // namespace
