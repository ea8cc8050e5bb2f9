// Core operations the firmware needs beyond registers: interrupt masking and the
// halt that ends Error_Handler and the fault handlers.
#pragma once

#include <cstdint>

extern "C" {
// Mask and unmask interrupts (PRIMASK on the board; the simulated board stops
// delivering SysTick while masked).
void __disable_irq(void);
void __enable_irq(void);
}

// Stops the program for good. On the board an endless loop with a side effect (an
// empty loop is undefined in C++); on the simulated board the simulator observes the
// halt and lets virtual time go on without the program.
[[noreturn]] void Platform_HaltForever(void);
