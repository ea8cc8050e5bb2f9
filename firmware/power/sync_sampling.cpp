#include "power/sync_sampling.h"

#include "board/cycle_time.h"
#include "power/power_stage.h"

ADC_HandleTypeDef hadc1;

namespace {

// Sizes the input table and the ADC's injected sequence alike, so the two cannot disagree.
constexpr uint32_t kPhaseSequenceLength = 3U;
constexpr uint32_t kAdcDataMask = 0xFFFFU;

// The read's time-out in cycles of the clock that runs, worked out at every start of the
// engine: the clock does not change while it runs (a failing crystal halts the board).
uint32_t read_timeout_cycles = TEST_ADC_TIMEOUT_CYCLES;

// Pairs an ADC input with its place in the sequence. SyncAdc_Read takes U, V and W from JDR1, JDR2
// and JDR3, so swapping ranks in the table swaps phases there.
struct PhaseInput {
    uint32_t channel;
    uint32_t rank;
};
// U, V, W: PA0, PA1, PB1 in ranks 1..3 (JDR1..JDR3).
constexpr PhaseInput kPhaseInputs[kPhaseSequenceLength] = {
    {ADC_CHANNEL_1, ADC_INJECTED_RANK_1},
    {ADC_CHANNEL_2, ADC_INJECTED_RANK_2},
    {ADC_CHANNEL_12, ADC_INJECTED_RANK_3},
};

// The injected sequence's settings, the same at start-up and when TIM1 takes over the
// trigger; only the trigger differs. Channel and rank are filled per phase.
ADC_InjectionConfTypeDef PhaseSequenceSettings(uint32_t trigger, uint32_t edge)
{
    ADC_InjectionConfTypeDef settings = {};
    settings.InjectedSamplingTime = ADC_SAMPLETIME_24CYCLES_5;
    settings.InjectedSingleDiff = ADC_SINGLE_ENDED;
    settings.InjectedOffsetNumber = ADC_OFFSET_NONE;
    settings.InjectedOffset = 0U;
    settings.InjectedNbrOfConversion = kPhaseSequenceLength;
    settings.InjectedDiscontinuousConvMode = DISABLE;
    settings.AutoInjectedConv = DISABLE;
    settings.QueueInjectedContext = DISABLE;
    settings.ExternalTrigInjecConv = trigger;
    settings.ExternalTrigInjecConvEdge = edge;
    settings.InjecOversamplingMode = DISABLE;
    return settings;
}

}  // namespace

void MX_ADC1_Init(void)
{
    hadc1.Instance = ADC1;
    hadc1.Init.ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV4;
    hadc1.Init.Resolution = ADC_RESOLUTION_12B;
    hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
    hadc1.Init.GainCompensation = 0U;
    // Scan mode is needed for the injected sequence to go beyond rank 1.
    hadc1.Init.ScanConvMode = ADC_SCAN_ENABLE;
    hadc1.Init.EOCSelection = ADC_EOC_SINGLE_CONV;
    hadc1.Init.LowPowerAutoWait = DISABLE;
    hadc1.Init.ContinuousConvMode = DISABLE;
    hadc1.Init.NbrOfConversion = 1U;
    hadc1.Init.DiscontinuousConvMode = DISABLE;
    hadc1.Init.ExternalTrigConv = ADC_SOFTWARE_START;
    hadc1.Init.ExternalTrigConvEdge = ADC_EXTERNALTRIGCONVEDGE_NONE;
    hadc1.Init.DMAContinuousRequests = DISABLE;
    hadc1.Init.Overrun = ADC_OVR_DATA_PRESERVED;
    hadc1.Init.OversamplingMode = DISABLE;
    // While the handle is still in its reset state, HAL_ADC_Init calls HAL_ADC_MspInit below, so
    // clocks and pins are ready before the ADC is configured.
    if (HAL_ADC_Init(&hadc1) != HAL_OK) {
        Error_Handler();
    }

    ADC_MultiModeTypeDef multimode = {};
    multimode.Mode = ADC_MODE_INDEPENDENT;
    if (HAL_ADCEx_MultiModeConfigChannel(&hadc1, &multimode) != HAL_OK) {
        Error_Handler();
    }

    // Software start for now: Adc_ConfigureTim1Trgo hands the trigger to TIM1.
    ADC_InjectionConfTypeDef sConfigInjected =
        PhaseSequenceSettings(ADC_INJECTED_SOFTWARE_START, ADC_EXTERNALTRIGINJECCONV_EDGE_NONE);
    for (const PhaseInput& input : kPhaseInputs) {
        sConfigInjected.InjectedChannel = input.channel;
        sConfigInjected.InjectedRank = input.rank;
        if (HAL_ADCEx_InjectedConfigChannel(&hadc1, &sConfigInjected) != HAL_OK) {
            Error_Handler();
        }
    }
}

void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc)
{
    if (hadc->Instance != ADC1) {
        return;
    }
    // The kernel clock choice; the conversions run on the synchronous AHB clock / 4.
    RCC_PeriphCLKInitTypeDef kernel_clock = {};
    kernel_clock.PeriphClockSelection = RCC_PERIPHCLK_ADC12;
    kernel_clock.Adc12ClockSelection = RCC_ADC12CLKSOURCE_SYSCLK;
    if (HAL_RCCEx_PeriphCLKConfig(&kernel_clock) != HAL_OK) {
        Error_Handler();
    }
    __HAL_RCC_ADC12_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();

    GPIO_InitTypeDef pins = {};
    pins.Mode = GPIO_MODE_ANALOG;
    pins.Pull = GPIO_NOPULL;
    pins.Pin = GPIO_PIN_0 | GPIO_PIN_1;
    HAL_GPIO_Init(GPIOA, &pins);
    pins.Pin = GPIO_PIN_1;
    HAL_GPIO_Init(GPIOB, &pins);

    HAL_NVIC_SetPriority(ADC1_2_IRQn, 0U, 0U);
    HAL_NVIC_EnableIRQ(ADC1_2_IRQn);
}

// Injected conversions are stopped first, because the sequence and its trigger are not to be
// reprogrammed while a conversion may be under way. The loop ends at the first failing channel, so
// after HAL_ERROR the sequence must not be taken as set up.
HAL_StatusTypeDef Adc_ConfigureTim1Trgo(void)
{
    (void)HAL_ADCEx_InjectedStop(&hadc1);
    ADC_InjectionConfTypeDef cfg =
        PhaseSequenceSettings(ADC_EXTERNALTRIGINJEC_T1_TRGO, ADC_EXTERNALTRIGINJECCONV_EDGE_RISING);
    for (const PhaseInput& input : kPhaseInputs) {
        cfg.InjectedChannel = input.channel;
        cfg.InjectedRank = input.rank;
        if (HAL_ADCEx_InjectedConfigChannel(&hadc1, &cfg) != HAL_OK) {
            return HAL_ERROR;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef SyncEngine_Start(uint8_t enable_outputs)
{
    PowerStage_AllOff();
    read_timeout_cycles = TEST_ADC_TIMEOUT_US * CycleTime_PerUs();
    Tim1_Prepare20kHz();
    // No stale end of sequence may be taken for a new one.
    ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS | ADC_ISR_OVR;
    if (HAL_ADCEx_InjectedStart(&hadc1) != HAL_OK) {
        PowerStage_AllOff();
        return HAL_ERROR;
    }
    if (enable_outputs != 0U) {
        // Gates are never enabled while the over-current line is low.
        if (!Pb12High()) {
            (void)HAL_ADCEx_InjectedStop(&hadc1);
            PowerStage_AllOff();
            return HAL_ERROR;
        }
        TIM1->CCER = TEST_ALL_CHANNELS;
        TIM1->BDTR |= TIM_BDTR_MOE;
    }
    // The first trigger comes at CNT 1750, 20.6 us from now.
    TIM1->CR1 |= TIM_CR1_CEN;
    return HAL_OK;
}

void SyncEngine_Stop(void)
{
    // The main output goes first: halting the counter before it would freeze the gates in whatever
    // state they had at that moment.
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    TIM1->CR1 &= ~TIM_CR1_CEN;
    (void)HAL_ADCEx_InjectedStop(&hadc1);
    PowerStage_AllOff();
}

HAL_StatusTypeDef SyncAdc_Read(CurrentRaw_t* raw)
{
    const uint32_t start = DWT->CYCCNT;
    while ((ADC1->ISR & ADC_ISR_JEOS) == 0U) {
        if ((DWT->CYCCNT - start) > read_timeout_cycles) {
            return HAL_TIMEOUT;
        }
    }
    raw->u = static_cast<uint16_t>(ADC1->JDR1 & kAdcDataMask);
    raw->v = static_cast<uint16_t>(ADC1->JDR2 & kAdcDataMask);
    raw->w = static_cast<uint16_t>(ADC1->JDR3 & kAdcDataMask);
    // Cleared after the data registers were read.
    ADC1->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    return HAL_OK;
}
