// The power stage's last resort, the first thing every processor fault handler and the
// halt after a failed set-up do: the clocks of TIM1 and of the gate pins' ports switched
// on (a halt may come before their set-up did it, and an unclocked block drops its
// writes), TIM1's outputs off with two stores to the timer, then the six gate pins driven
// low as plain outputs. None of it needs stack or RAM (on the board: literal-pool loads of
// the blocks' addresses, immediates, stores and read-modify-writes held in registers), so
// it still acts when the stack or RAM is what failed. Always inline: a call would make a
// handler save its return address first.
#pragma once

#include <cstdint>

#include "platform/registers/gpio.h"
#include "platform/registers/rcc.h"
#include "platform/registers/tim.h"

// TIM1's gate pins: CH1..CH3 on PA8, PA9, PA10, CH1N..CH3N on PB13, PB14, PB15.
constexpr uint32_t TIM1_GATE_PINS_GPIOA = (1U << 8U) | (1U << 9U) | (1U << 10U);
constexpr uint32_t TIM1_GATE_PINS_GPIOB = (1U << 13U) | (1U << 14U) | (1U << 15U);

// The MODER fields of the pins in `pins` (a bit per pin) set to `code` in each.
constexpr uint32_t Platform_ModerFields(uint32_t pins, uint32_t code)
{
    uint32_t fields = 0U;
    for (uint32_t pin = 0U; pin < 16U; ++pin) {
        if ((pins & (1U << pin)) != 0U) {
            fields |= code << (2U * pin);
        }
    }
    return fields;
}

// TIM1's and the two ports' clock enables ORed in, every other enable left as it is
// (harmless when already on); each enable register read back, so the clock runs before
// the first access to its block.
inline __attribute__((always_inline)) void Platform_PowerStageClocksOn(void)
{
    RCC->APB2ENR |= RCC_APB2ENR_TIM1EN;
    (void)static_cast<uint32_t>(RCC->APB2ENR);
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN | RCC_AHB2ENR_GPIOBEN;
    (void)static_cast<uint32_t>(RCC->AHB2ENR);
}

inline __attribute__((always_inline)) void Platform_Tim1OutputsOff(void)
{
    // A software break: the hardware clears MOE at once, and with OSSI = 0 the six
    // outputs are released (AOE = 0 keeps MOE clear at the next update).
    TIM1->EGR = TIM_EGR_BG;
    // No channel enabled either, whatever sets MOE again.
    TIM1->CCER = 0U;
}

// Released by the timer the gate pins would float (alternate function, no pull): the
// latches go low first, then the pins become plain outputs, so none is driven high on
// the way. Every other pin of both ports keeps its mode.
inline __attribute__((always_inline)) void Platform_Tim1GatePinsLow(void)
{
    constexpr uint32_t kFieldsA = Platform_ModerFields(TIM1_GATE_PINS_GPIOA, 0x3U);
    constexpr uint32_t kOutputsA = Platform_ModerFields(TIM1_GATE_PINS_GPIOA, GPIO_MODER_OUTPUT);
    constexpr uint32_t kFieldsB = Platform_ModerFields(TIM1_GATE_PINS_GPIOB, 0x3U);
    constexpr uint32_t kOutputsB = Platform_ModerFields(TIM1_GATE_PINS_GPIOB, GPIO_MODER_OUTPUT);
    GPIOA->BRR = TIM1_GATE_PINS_GPIOA;
    GPIOB->BRR = TIM1_GATE_PINS_GPIOB;
    GPIOA->MODER = (GPIOA->MODER & ~kFieldsA) | kOutputsA;
    GPIOB->MODER = (GPIOB->MODER & ~kFieldsB) | kOutputsB;
}

// The whole last resort: the clocks on, outputs off at the timer, then the pins held low.
inline __attribute__((always_inline)) void Platform_PowerStageLastResort(void)
{
    Platform_PowerStageClocksOn();
    Platform_Tim1OutputsOff();
    Platform_Tim1GatePinsLow();
}
