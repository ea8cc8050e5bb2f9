/*
 * Brings up USART2 through the HAL and gives a powered run a stop check. HAL_UART_Init calls
 * HAL_UART_MspInit itself, so the clocks and pins are ready before it writes the peripheral's
 * registers. A failed HAL call goes to Error_Handler. Console_StopRequested reads the registers
 * directly, so it does not wait for a byte.
 */
#include "board/usart.h"

#include "oryx.h"

UART_HandleTypeDef huart2;

void MX_USART2_UART_Init(void)
{
    huart2.Instance = USART2;
    huart2.Init.BaudRate = 115200U;
    huart2.Init.WordLength = UART_WORDLENGTH_8B;
    huart2.Init.StopBits = UART_STOPBITS_1;
    huart2.Init.Parity = UART_PARITY_NONE;
    huart2.Init.Mode = UART_MODE_TX_RX;
    huart2.Init.HwFlowCtl = UART_HWCONTROL_NONE;
    huart2.Init.OverSampling = UART_OVERSAMPLING_16;
    huart2.Init.OneBitSampling = UART_ONE_BIT_SAMPLE_DISABLE;
    huart2.Init.ClockPrescaler = UART_PRESCALER_DIV1;
    huart2.AdvancedInit.AdvFeatureInit = UART_ADVFEATURE_NO_INIT;
    if (HAL_UART_Init(&huart2) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_UARTEx_SetTxFifoThreshold(&huart2, UART_TXFIFO_THRESHOLD_1_8) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_UARTEx_SetRxFifoThreshold(&huart2, UART_RXFIFO_THRESHOLD_1_8) != HAL_OK) {
        Error_Handler();
    }
    // Single data registers: of the bytes sent while the firmware is busy, only the
    // first is held.
    if (HAL_UARTEx_DisableFifoMode(&huart2) != HAL_OK) {
        Error_Handler();
    }
}

void HAL_UART_MspInit(UART_HandleTypeDef* huart)
{
    // The HAL calls this hook for whichever UART is being initialised, so others must be left
    // alone.
    if (huart->Instance != USART2) {
        return;
    }
    RCC_PeriphCLKInitTypeDef kernel_clock = {};
    kernel_clock.PeriphClockSelection = RCC_PERIPHCLK_USART2;
    kernel_clock.Usart2ClockSelection = RCC_USART2CLKSOURCE_PCLK1;
    if (HAL_RCCEx_PeriphCLKConfig(&kernel_clock) != HAL_OK) {
        Error_Handler();
    }

    __HAL_RCC_USART2_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();

    GPIO_InitTypeDef pins = {};
    pins.Pin = GPIO_PIN_2 | GPIO_PIN_3;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Pull = GPIO_NOPULL;
    pins.Speed = GPIO_SPEED_FREQ_LOW;
    pins.Alternate = GPIO_AF7_USART2;
    HAL_GPIO_Init(GPIOA, &pins);
}

bool Console_StopRequested(void)
{
    constexpr uint32_t kReceiveErrors = USART_ISR_ORE | USART_ISR_FE | USART_ISR_NE | USART_ISR_PE;
    // One snapshot, taken before RDR is read, because that read clears the receive flag.
    const uint32_t isr = USART2->ISR;
    bool stop = (isr & kReceiveErrors) != 0U;
    if ((isr & USART_ISR_RXNE_RXFNE) != 0U) {
        // The byte is taken out even when an error already asks for a stop, so it is not seen
        // again on the next call.
        const uint8_t byte = static_cast<uint8_t>(USART2->RDR & 0xFFU);
        stop = stop || byte == 'X' || byte == 'x';
    }
    return stop;
}
