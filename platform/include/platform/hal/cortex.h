// Interrupt priorities and enables in the NVIC and the system handler priorities.
#pragma once

#include <cstdint>

// Exception numbers below 0 are the core's system handlers, 0 and up the device's
// interrupts.
enum IRQn_Type {
    NonMaskableInt_IRQn = -14,
    HardFault_IRQn = -13,
    MemoryManagement_IRQn = -12,
    BusFault_IRQn = -11,
    UsageFault_IRQn = -10,
    SVCall_IRQn = -5,
    DebugMonitor_IRQn = -4,
    PendSV_IRQn = -2,
    SysTick_IRQn = -1,
    ADC1_2_IRQn = 18,
    TIM1_BRK_TIM15_IRQn = 24,
    TIM1_UP_TIM16_IRQn = 25,
    TIM1_TRG_COM_IRQn = 26,
    TIM1_CC_IRQn = 27,
    SPI1_IRQn = 35,
    USART2_IRQn = 38,
};

// AIRCR.PRIGROUP codes: NVIC_PRIORITYGROUP_n gives n bits of pre-emption priority and
// 4 - n bits of sub-priority.
constexpr uint32_t NVIC_PRIORITYGROUP_0 = 0x7U;
constexpr uint32_t NVIC_PRIORITYGROUP_1 = 0x6U;
constexpr uint32_t NVIC_PRIORITYGROUP_2 = 0x5U;
constexpr uint32_t NVIC_PRIORITYGROUP_3 = 0x4U;
constexpr uint32_t NVIC_PRIORITYGROUP_4 = 0x3U;

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
// Pre-emption and sub-priority within the grouping in force; values beyond the bits the
// grouping gives are cut to those bits.
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
// Device interrupts only (IRQn >= 0).
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);
