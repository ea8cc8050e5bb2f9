#include "power/power_stage.h"

TIM_HandleTypeDef htim1;

void GatePins_ForceLowGPIO(void)
{
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN;
    (void)static_cast<uint32_t>(RCC->AHB2ENR);
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOBEN;
    (void)static_cast<uint32_t>(RCC->AHB2ENR);

    // Latches low before the pins change mode, so none can go high on the way.
    HAL_GPIO_WritePin(GPIOA, TEST_GATE_HIGH_PINS, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOB, TEST_GATE_LOW_PINS, GPIO_PIN_RESET);

    GPIO_InitTypeDef pins = {};
    pins.Mode = GPIO_MODE_OUTPUT_PP;
    pins.Pull = GPIO_NOPULL;
    pins.Speed = GPIO_SPEED_FREQ_LOW;
    pins.Pin = TEST_GATE_HIGH_PINS;
    HAL_GPIO_Init(GPIOA, &pins);
    pins.Pin = TEST_GATE_LOW_PINS;
    HAL_GPIO_Init(GPIOB, &pins);
}

void PowerStage_AllOff(void)
{
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    TIM1->CR1 &= ~TIM_CR1_CEN;
    TIM1->CCR1 = TEST_TIM_HALF;
    TIM1->CCR2 = TEST_TIM_HALF;
    TIM1->CCR3 = TEST_TIM_HALF;
    TIM1->CNT = 0U;
    // A flag whose cause is still present (an active break input) sets again.
    TIM1->SR = 0U;
    GatePins_ForceLowGPIO();
}

// Placeholder until the power-stage work lands: the timer is left at reset, so the
// gates stay plain GPIO outputs driven low.
void MX_TIM1_Init(void)
{
    htim1.Instance = TIM1;
}

// Placeholder until the power-stage work lands: only the all-off part of the
// preparation.
void Tim1_Prepare20kHz(void)
{
    PowerStage_AllOff();
}
