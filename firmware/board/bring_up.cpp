/*
 * Runs the start-up steps in a fixed order, driving the gate pins low on both sides of the ADC1
 * set-up and switching the power stage off again after TIM1 is prepared. Only the two ADC1 steps
 * near the end return a failure.
 */
#include "board/bring_up.h"

#include "board/clock.h"
#include "board/gpio.h"
#include "board/usart.h"
#include "oryx.h"
#include "power/power_stage.h"
#include "power/sync_sampling.h"
#include "vector/enc14.h"

BringUpResult_t Board_BringUp(void)
{
    (void)HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    GatePins_ForceLowGPIO();
    MX_ADC1_Init();
    GatePins_ForceLowGPIO();
    MX_SPI1_Init();
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
    MX_TIM1_Init();
    PowerStage_AllOff();
    MX_USART2_UART_Init();

    // Trace must be enabled first, or the DWT cycle counter cannot be relied on to start.
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA_Msk;
    DWT->CYCCNT = 0U;
    DWT->CTRL |= DWT_CTRL_CYCCNTENA_Msk;

    if (HAL_ADCEx_Calibration_Start(&hadc1, ADC_SINGLE_ENDED) != HAL_OK) {
        return BRINGUP_ADC_CALIBRATION_FAILED;
    }
    if (Adc_ConfigureTim1Trgo() != HAL_OK) {
        return BRINGUP_ADC_TRIGGER_FAILED;
    }
    Tim1_Prepare20kHz();
    PowerStage_AllOff();
    return BRINGUP_OK;
}
