// The power stage's last resort, the first thing every processor fault handler and the
// halt after a failed set-up do: TIM1's outputs off with two stores to the timer, which
// need no stack and no RAM (on the board: a literal-pool load of the block's address,
// two immediates and two stores), so they still act when the stack or RAM is what
// failed. Always inline: a call would make a handler save its return address first.
#pragma once

#include "platform/registers/tim.h"

inline __attribute__((always_inline)) void Platform_Tim1OutputsOff(void)
{
    // A software break: the hardware clears MOE at once, and with OSSI = 0 the six
    // outputs are released (AOE = 0 keeps MOE clear at the next update).
    TIM1->EGR = TIM_EGR_BG;
    // No channel enabled either, whatever sets MOE again.
    TIM1->CCER = 0U;
}
