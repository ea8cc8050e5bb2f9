// The UART in blocking, polled use: set-up, transmit, receive with a time-out.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/usart.h"

struct UART_InitTypeDef {
    uint32_t BaudRate;        // [bit/s]
    uint32_t WordLength;      // UART_WORDLENGTH_*: the frame's data bits, parity included
    uint32_t StopBits;        // UART_STOPBITS_*
    uint32_t Parity;          // UART_PARITY_*
    uint32_t Mode;            // UART_MODE_*
    uint32_t HwFlowCtl;       // UART_HWCONTROL_*
    uint32_t OverSampling;    // UART_OVERSAMPLING_*
    uint32_t OneBitSampling;  // UART_ONE_BIT_SAMPLE_*
    uint32_t ClockPrescaler;  // UART_PRESCALER_*: divides the kernel clock
};

struct UART_AdvFeatureInitTypeDef {
    uint32_t AdvFeatureInit;  // UART_ADVFEATURE_NO_INIT: no advanced feature is offered
};

struct UART_HandleTypeDef {
    USART_TypeDef* Instance;
    UART_InitTypeDef Init;
    UART_AdvFeatureInitTypeDef AdvancedInit;
};

constexpr uint32_t UART_WORDLENGTH_7B = USART_CR1_M1;
constexpr uint32_t UART_WORDLENGTH_8B = 0x0U;
constexpr uint32_t UART_WORDLENGTH_9B = USART_CR1_M0;

constexpr uint32_t UART_STOPBITS_0_5 = USART_CR2_STOP_0;
constexpr uint32_t UART_STOPBITS_1 = 0x0U;
constexpr uint32_t UART_STOPBITS_1_5 = USART_CR2_STOP_0 | USART_CR2_STOP_1;
constexpr uint32_t UART_STOPBITS_2 = USART_CR2_STOP_1;

constexpr uint32_t UART_PARITY_NONE = 0x0U;
constexpr uint32_t UART_PARITY_EVEN = USART_CR1_PCE;
constexpr uint32_t UART_PARITY_ODD = USART_CR1_PCE | USART_CR1_PS;

constexpr uint32_t UART_MODE_RX = USART_CR1_RE;
constexpr uint32_t UART_MODE_TX = USART_CR1_TE;
constexpr uint32_t UART_MODE_TX_RX = USART_CR1_TE | USART_CR1_RE;

constexpr uint32_t UART_HWCONTROL_NONE = 0x0U;
constexpr uint32_t UART_HWCONTROL_RTS = USART_CR3_RTSE;
constexpr uint32_t UART_HWCONTROL_CTS = USART_CR3_CTSE;
constexpr uint32_t UART_HWCONTROL_RTS_CTS = USART_CR3_RTSE | USART_CR3_CTSE;

constexpr uint32_t UART_OVERSAMPLING_16 = 0x0U;
constexpr uint32_t UART_OVERSAMPLING_8 = USART_CR1_OVER8;

constexpr uint32_t UART_ONE_BIT_SAMPLE_DISABLE = 0x0U;
constexpr uint32_t UART_ONE_BIT_SAMPLE_ENABLE = USART_CR3_ONEBIT;

// PRESC codes: the kernel clock divided by 1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256.
constexpr uint32_t UART_PRESCALER_DIV1 = 0x0U;
constexpr uint32_t UART_PRESCALER_DIV2 = 0x1U;
constexpr uint32_t UART_PRESCALER_DIV4 = 0x2U;
constexpr uint32_t UART_PRESCALER_DIV6 = 0x3U;
constexpr uint32_t UART_PRESCALER_DIV8 = 0x4U;
constexpr uint32_t UART_PRESCALER_DIV10 = 0x5U;
constexpr uint32_t UART_PRESCALER_DIV12 = 0x6U;
constexpr uint32_t UART_PRESCALER_DIV16 = 0x7U;
constexpr uint32_t UART_PRESCALER_DIV32 = 0x8U;
constexpr uint32_t UART_PRESCALER_DIV64 = 0x9U;
constexpr uint32_t UART_PRESCALER_DIV128 = 0xAU;
constexpr uint32_t UART_PRESCALER_DIV256 = 0xBU;

constexpr uint32_t UART_ADVFEATURE_NO_INIT = 0x0U;

// FIFO thresholds: the CR3.TXFTCFG and CR3.RXFTCFG codes in place.
constexpr uint32_t UART_TXFIFO_THRESHOLD_1_8 = 0x0U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_TXFIFO_THRESHOLD_1_4 = 0x1U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_TXFIFO_THRESHOLD_1_2 = 0x2U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_TXFIFO_THRESHOLD_3_4 = 0x3U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_TXFIFO_THRESHOLD_7_8 = 0x4U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_TXFIFO_THRESHOLD_8_8 = 0x5U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_1_8 = 0x0U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_1_4 = 0x1U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_1_2 = 0x2U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_3_4 = 0x3U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_7_8 = 0x4U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t UART_RXFIFO_THRESHOLD_8_8 = 0x5U << USART_CR3_RXFTCFG_Pos;

// [ms] longest wait for the transmitter and receiver to acknowledge their enable.
constexpr uint32_t UART_ENABLE_ACK_TIMEOUT_MS = 2U;

// Calls the firmware's HAL_UART_MspInit (pins, kernel clock, bus clock), then sets the
// frame format and derives the divisor from the kernel clock selected at this moment.
// HAL_ERROR for a missing handle, a kernel clock that is not running or a baud rate it
// cannot give.
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
void HAL_UART_MspInit(UART_HandleTypeDef* huart);

// Sends Size data items (bytes; 16-bit items for 9 data bits without parity) and
// returns once the last has left the transmitter. HAL_TIMEOUT when that has not happened
// Timeout ms after the call.
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout);
// Receives Size data items. HAL_TIMEOUT when they have not all arrived Timeout ms after
// the call; HAL_ERROR on a receive error (overrun, framing, noise or parity), with the error
// flags cleared and the faulty byte discarded.
HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef* huart, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout);

HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold);
// The UART then works with its single data registers: of the bytes that arrive while
// the program is busy, only the first is held.
HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart);
