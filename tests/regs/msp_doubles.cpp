// Test doubles of the firmware's set-up call-backs, doing what the board's do, so the
// drivers can be tested without the firmware.
#include "platform/hal.h"

void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
    SYSCFG->CFGR2 = SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL | SYSCFG_CFGR2_ECCL;
    DBGMCU->APB2FZR |= DBGMCU_APB2FZR_DBG_TIM1_STOP;
    HAL_PWREx_DisableUCPDDeadBattery();
}

void HAL_UART_MspInit(UART_HandleTypeDef* huart)
{
    if (huart->Instance != USART2) {
        return;
    }
    RCC_PeriphCLKInitTypeDef kernel = {};
    kernel.PeriphClockSelection = RCC_PERIPHCLK_USART2;
    kernel.Usart2ClockSelection = RCC_USART2CLKSOURCE_PCLK1;
    (void)HAL_RCCEx_PeriphCLKConfig(&kernel);
    __HAL_RCC_USART2_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef pins = {};
    pins.Pin = GPIO_PIN_2 | GPIO_PIN_3;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Alternate = GPIO_AF7_USART2;
    HAL_GPIO_Init(GPIOA, &pins);
}
