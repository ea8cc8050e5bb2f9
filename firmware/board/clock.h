// The 170 MHz system clock from the 8 MHz crystal through the PLL, and the verdict
// that gates every powered command and every preflight.
#pragma once

#include <cstdint>

#include "oryx_types.h"

// 0: both clock set-up calls succeeded; 1: oscillator/PLL set-up failed (bus clocks
// not attempted); 2: bus clock set-up failed. Written once, at start-up.
extern uint32_t clock_test_status;

constexpr uint32_t CLOCK_SYSCLK_TARGET_HZ = CLOCK_CYCLES_PER_US * 1000000U;

void SystemClock_Config(void);

// 1 if the clock set-up succeeded and the clock registers give exactly 170 MHz.
uint8_t ClockReadyForPoweredTest(void);
