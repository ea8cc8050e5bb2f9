// Current sampling synchronised to the PWM timer: ADC1's injected sequence U, V, W,
// triggered by TIM1's TRGO once per PWM period, and the engine of timer plus ADC.
#pragma once

#include <cstdint>

#include "oryx.h"

// Longest wait for one injected sequence: 10 ms, 200 PWM periods. The wait counts
// cycles of the clock that runs, TEST_ADC_TIMEOUT_CYCLES of them at 170 MHz.
constexpr uint32_t TEST_ADC_TIMEOUT_US = 10000U;
constexpr uint32_t TEST_ADC_TIMEOUT_CYCLES = TEST_ADC_TIMEOUT_US * CLOCK_CYCLES_PER_US;

// One-time ADC1 set-up at start-up (software-triggered injected sequence U, V, W);
// Error_Handler on a failing set-up call.
void MX_ADC1_Init(void);
// The injected trigger switched to TIM1's TRGO, rising edge; HAL_ERROR if a channel's
// configuration fails.
HAL_StatusTypeDef Adc_ConfigureTim1Trgo(void);
// From all-off to sampling: timer prepared, ADC armed on its trigger, gates enabled if
// asked for (and only while PB12 is high), counter started. HAL_ERROR leaves all off.
HAL_StatusTypeDef SyncEngine_Start(uint8_t enable_outputs);
// Gates off, counter stopped, injected conversions stopped, all off.
void SyncEngine_Stop(void);
// Waits for the next completed sequence (at most TEST_ADC_TIMEOUT_US) and reads it;
// HAL_TIMEOUT leaves `raw` untouched.
HAL_StatusTypeDef SyncAdc_Read(CurrentRaw_t* raw);
