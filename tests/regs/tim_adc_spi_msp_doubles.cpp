// Test doubles of the firmware's TIM1, ADC1 and SPI1 call-backs, doing what the
// firmware's do (clocks and pins), so the drivers can be tested without the firmware.
#include "platform/hal.h"

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim)
{
    if (htim->Instance != TIM1) {
        return;
    }
    __HAL_RCC_TIM1_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    GPIO_InitTypeDef pin = {};
    pin.Pin = GPIO_PIN_12;
    pin.Mode = GPIO_MODE_AF_OD;
    pin.Alternate = GPIO_AF6_TIM1;
    HAL_GPIO_Init(GPIOB, &pin);
}

void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc)
{
    if (hadc->Instance != ADC1) {
        return;
    }
    __HAL_RCC_ADC12_CLK_ENABLE();
}

void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi)
{
    if (hspi->Instance != SPI1) {
        return;
    }
    __HAL_RCC_SPI1_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef pins = {};
    pins.Pin = GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Speed = GPIO_SPEED_FREQ_MEDIUM;  // rated for the 10.625 MHz clock
    pins.Alternate = GPIO_AF5_SPI1;
    HAL_GPIO_Init(GPIOA, &pins);
}
