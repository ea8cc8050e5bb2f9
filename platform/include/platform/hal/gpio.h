// GPIO pins: set-up, levels.
#pragma once

#include <cstdint>

#include "platform/registers/gpio.h"

struct GPIO_InitTypeDef {
    uint32_t Pin;        // GPIO_PIN_x mask: every pin of it is set up alike
    uint32_t Mode;       // GPIO_MODE_*
    uint32_t Pull;       // GPIO_NOPULL, GPIO_PULLUP, GPIO_PULLDOWN
    uint32_t Speed;      // GPIO_SPEED_FREQ_*
    uint32_t Alternate;  // GPIO_AFn_*: alternate-function modes only
};

constexpr uint16_t GPIO_PIN_0 = 0x0001U;
constexpr uint16_t GPIO_PIN_1 = 0x0002U;
constexpr uint16_t GPIO_PIN_2 = 0x0004U;
constexpr uint16_t GPIO_PIN_3 = 0x0008U;
constexpr uint16_t GPIO_PIN_4 = 0x0010U;
constexpr uint16_t GPIO_PIN_5 = 0x0020U;
constexpr uint16_t GPIO_PIN_6 = 0x0040U;
constexpr uint16_t GPIO_PIN_7 = 0x0080U;
constexpr uint16_t GPIO_PIN_8 = 0x0100U;
constexpr uint16_t GPIO_PIN_9 = 0x0200U;
constexpr uint16_t GPIO_PIN_10 = 0x0400U;
constexpr uint16_t GPIO_PIN_11 = 0x0800U;
constexpr uint16_t GPIO_PIN_12 = 0x1000U;
constexpr uint16_t GPIO_PIN_13 = 0x2000U;
constexpr uint16_t GPIO_PIN_14 = 0x4000U;
constexpr uint16_t GPIO_PIN_15 = 0x8000U;
constexpr uint16_t GPIO_PIN_All = 0xFFFFU;

// A mode is its MODER code, plus GPIO_MODE_OPEN_DRAIN for the open-drain outputs.
constexpr uint32_t GPIO_MODE_OPEN_DRAIN = 0x10U;
constexpr uint32_t GPIO_MODE_INPUT = GPIO_MODER_INPUT;
constexpr uint32_t GPIO_MODE_OUTPUT_PP = GPIO_MODER_OUTPUT;
constexpr uint32_t GPIO_MODE_OUTPUT_OD = GPIO_MODER_OUTPUT | GPIO_MODE_OPEN_DRAIN;
constexpr uint32_t GPIO_MODE_AF_PP = GPIO_MODER_ALTERNATE;
constexpr uint32_t GPIO_MODE_AF_OD = GPIO_MODER_ALTERNATE | GPIO_MODE_OPEN_DRAIN;
constexpr uint32_t GPIO_MODE_ANALOG = GPIO_MODER_ANALOG;

// PUPDR codes.
constexpr uint32_t GPIO_NOPULL = 0x0U;
constexpr uint32_t GPIO_PULLUP = 0x1U;
constexpr uint32_t GPIO_PULLDOWN = 0x2U;

// OSPEEDR codes.
constexpr uint32_t GPIO_SPEED_FREQ_LOW = 0x0U;
constexpr uint32_t GPIO_SPEED_FREQ_MEDIUM = 0x1U;
constexpr uint32_t GPIO_SPEED_FREQ_HIGH = 0x2U;
constexpr uint32_t GPIO_SPEED_FREQ_VERY_HIGH = 0x3U;

// Alternate functions of the pins the firmware uses.
constexpr uint32_t GPIO_AF4_TIM1 = 4U;    // PB15 TIM1_CH3N
constexpr uint32_t GPIO_AF5_SPI1 = 5U;    // PA5..PA7 SPI1
constexpr uint32_t GPIO_AF6_TIM1 = 6U;    // PA8..PA10, PB13, PB14, PB12 (BKIN)
constexpr uint32_t GPIO_AF7_USART2 = 7U;  // PA2, PA3

enum GPIO_PinState {
    GPIO_PIN_RESET = 0U,
    GPIO_PIN_SET = 1U,
};

// Output type, speed and pull first, the alternate function next, the mode last, so a
// pin never runs in its new mode with its old settings.
void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_Init);
// GPIO_PIN_SET when the pin's input level is high (for an output, the level it drives).
GPIO_PinState HAL_GPIO_ReadPin(const GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
// Every pin of the mask changes in one register write.
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
