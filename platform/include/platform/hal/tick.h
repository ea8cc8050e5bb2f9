// Start-up of the platform and its 1 ms tick.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"

// Milliseconds since HAL_Init, advanced by HAL_IncTick from the SysTick interrupt; wraps
// at 2^32 (compare with unsigned subtraction).
extern volatile uint32_t uwTick;
// Priority of the tick interrupt as last set by HAL_InitTick (16 until then).
extern uint32_t uwTickPrio;
// [Hz] the processor clock (HCLK), 16 MHz at reset; kept by HAL_RCC_ClockConfig.
extern uint32_t SystemCoreClock;

// Priority grouping with all four priority bits pre-emptive, SysTick every 1 ms at the
// running clock with TICK_INT_PRIORITY, then the firmware's HAL_MspInit.
HAL_StatusTypeDef HAL_Init(void);
// Early board set-up, supplied by the firmware and called back by HAL_Init.
void HAL_MspInit(void);

// Starts SysTick at 1 ms of SystemCoreClock with the given priority (0..15).
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
// Waits at least Delay ms (one tick more than asked, as the first tick may be partial).
void HAL_Delay(uint32_t Delay);
