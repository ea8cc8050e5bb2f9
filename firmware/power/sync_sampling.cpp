// Placeholders until the sampling work lands: the ADC handle is named, the engine
// never starts and no sample is ever read, so every capture fails.
#include "power/sync_sampling.h"

#include "power/power_stage.h"

ADC_HandleTypeDef hadc1;

// The ADC's clocks are enabled so that the start-up calibration runs; the injected
// sequence itself is not set up.
void MX_ADC1_Init(void)
{
    hadc1.Instance = ADC1;
    RCC_PeriphCLKInitTypeDef kernel_clock = {};
    kernel_clock.PeriphClockSelection = RCC_PERIPHCLK_ADC12;
    kernel_clock.Adc12ClockSelection = RCC_ADC12CLKSOURCE_SYSCLK;
    if (HAL_RCCEx_PeriphCLKConfig(&kernel_clock) != HAL_OK) {
        Error_Handler();
    }
    __HAL_RCC_ADC12_CLK_ENABLE();
}

HAL_StatusTypeDef Adc_ConfigureTim1Trgo(void)
{
    return HAL_OK;
}

HAL_StatusTypeDef SyncEngine_Start(uint8_t enable_outputs)
{
    (void)enable_outputs;
    PowerStage_AllOff();
    return HAL_ERROR;
}

void SyncEngine_Stop(void)
{
    PowerStage_AllOff();
}

HAL_StatusTypeDef SyncAdc_Read(CurrentRaw_t* sample)
{
    sample->u = 0U;
    sample->v = 0U;
    sample->w = 0U;
    return HAL_ERROR;
}
