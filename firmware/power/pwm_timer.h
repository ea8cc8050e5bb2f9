// TIM1 as the 20 kHz centre-aligned PWM timer of the bridge: its constants, shared by
// the power stage, the modulation and the sample capture.
#pragma once

#include <cstdint>

// Counter clock 170 MHz / (1 + 1) = 85 MHz, 11.76 ns per tick.
constexpr uint32_t TEST_TIM_PSC = 1U;
// Centre-aligned period 2 x 2124 = 4248 ticks = 49.976 us (20 009.4 Hz).
constexpr uint32_t TEST_TIM_ARR = 2124U;
// The parked compare value: 50 % duty on all three phases.
constexpr uint32_t TEST_TIM_HALF = 1062U;
// Dead-time generator code: 2.965 us.
constexpr uint32_t TEST_DEADTIME_DTG = 0xDFU;
// Break input digital filter code: 282 ns.
constexpr uint32_t TEST_BKIN_FILTER = 8U;
// Channel-4 compare value: the ADC trigger point, 1750 ticks into the up-count.
constexpr uint32_t VECTOR_ADC_TRIGGER_CCR4 = 1750U;
