// What the platform assumes about the board: oscillator frequencies, the crystal's
// start-up allowance and the tick interrupt's priority.
#pragma once

#include <cstdint>

constexpr uint32_t HSE_VALUE = 8000000U;        // [Hz] the board's crystal
constexpr uint32_t HSI_VALUE = 16000000U;       // [Hz] the internal oscillator, the clock at reset
constexpr uint32_t HSE_STARTUP_TIMEOUT = 100U;  // [ms] longest wait for the crystal to start
constexpr uint32_t TICK_INT_PRIORITY = 15U;     // the lowest of the 16 priority levels
