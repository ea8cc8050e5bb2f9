// Durations measured with the cycle counter, at the core clock that runs now: 16 MHz
// from reset or when the crystal fails, 170 MHz once the PLL runs. The counter counts
// core (HCLK) cycles, and SystemCoreClock follows every clock change the platform makes.
#pragma once

#include <cstdint>

#include "oryx.h"

// Counter counts per microsecond now; never 0, so it can always divide.
inline uint32_t CycleTime_PerUs(void)
{
    const uint32_t per_us = SystemCoreClock / 1000000U;
    return (per_us != 0U) ? per_us : 1U;
}

// Whole microseconds in a count of cycles of the clock that runs now.
inline uint32_t CycleTime_ToUs(uint32_t cycles)
{
    return cycles / CycleTime_PerUs();
}
