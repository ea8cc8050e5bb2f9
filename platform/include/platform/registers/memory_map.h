// Base addresses of the register blocks the firmware and the platform use: the
// STM32G474's peripherals and the Cortex-M4's system control space.
//
// Both boards know them: the board reaches the registers there, the simulated board
// names its blocks by them in logs and messages.
#pragma once

#include <cstdint>

// APB1
constexpr uintptr_t USART2_BASE = 0x40004400U;
constexpr uintptr_t PWR_BASE = 0x40007000U;
// APB2
constexpr uintptr_t SYSCFG_BASE = 0x40010000U;
constexpr uintptr_t TIM1_BASE = 0x40012C00U;
constexpr uintptr_t SPI1_BASE = 0x40013000U;
// AHB1
constexpr uintptr_t RCC_BASE = 0x40021000U;
constexpr uintptr_t FLASH_R_BASE = 0x40022000U;  // the flash interface registers
// AHB2
constexpr uintptr_t GPIOA_BASE = 0x48000000U;
constexpr uintptr_t GPIOB_BASE = 0x48000400U;
constexpr uintptr_t GPIOC_BASE = 0x48000800U;
constexpr uintptr_t GPIOF_BASE = 0x48001400U;
constexpr uintptr_t ADC1_BASE = 0x50000000U;
constexpr uintptr_t ADC2_BASE = 0x50000100U;
constexpr uintptr_t ADC12_COMMON_BASE = 0x50000300U;
// Cortex-M4 private peripheral bus
constexpr uintptr_t DWT_BASE = 0xE0001000U;
constexpr uintptr_t SCS_BASE = 0xE000E000U;
constexpr uintptr_t SysTick_BASE = SCS_BASE + 0x0010U;
constexpr uintptr_t NVIC_BASE = SCS_BASE + 0x0100U;
constexpr uintptr_t SCB_BASE = SCS_BASE + 0x0D00U;
constexpr uintptr_t CoreDebug_BASE = SCS_BASE + 0x0DF0U;
// The device's debug support, on the external private peripheral bus
constexpr uintptr_t DBGMCU_BASE = 0xE0042000U;
