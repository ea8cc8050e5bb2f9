// Core operations the firmware needs beyond registers: interrupt masking and the
// halt that ends Error_Handler and the fault handlers.
#pragma once

#include <cstdint>

// Mask and unmask interrupts (PRIMASK on the board; the simulated board stops
// delivering SysTick while masked). Inline on the board, so Error_Handler masks them with
// no call and needs no stack.
#if defined(ORYX_BOARD_SIM)
extern "C" {
void __disable_irq(void);
void __enable_irq(void);
}
#else
extern "C" {
inline __attribute__((always_inline)) void __disable_irq(void)
{
    __asm volatile("cpsid i" ::: "memory");
}
inline __attribute__((always_inline)) void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}
}
#endif

// One no-operation instruction: a processor cycle of delay on the board (a chip select's
// set-up time, say); nothing on the simulated board, where time moves with accesses.
// DSB and ISB: every memory access done, and the instructions after fetched anew (after a
// write to CPACR or VTOR, say). Nothing on the simulated board, which has no pipeline.
#if defined(ORYX_BOARD_SIM)
inline void __NOP(void) {}
inline void __DSB(void) {}
inline void __ISB(void) {}
#else
inline void __NOP(void)
{
    __asm volatile("nop");
}
inline void __DSB(void)
{
    __asm volatile("dsb 0xF" ::: "memory");
}
inline void __ISB(void)
{
    __asm volatile("isb 0xF" ::: "memory");
}
#endif

// Stops the program for good. On the board an endless loop with a side effect (an
// empty loop is undefined in C++), inline, so a fault handler that ends in it calls
// nothing and needs no stack; on the simulated board the simulator observes the halt and
// lets virtual time go on without the program.
#if defined(ORYX_BOARD_SIM)
[[noreturn]] void Platform_HaltForever(void);
#else
[[noreturn]] inline __attribute__((always_inline)) void Platform_HaltForever(void)
{
    // The volatile asm is a side effect the compiler must keep; it touches no memory.
    for (;;) {
        __asm volatile("nop");
    }
}
#endif

// Called by HAL_GetTick at every read of the 1 ms tick. Nothing on the board. On the
// simulated board virtual time moves with register accesses only: a tick read costs one
// access, and a tick read that follows another with no register access in between (a
// wait on the tick alone, as in HAL_Delay) lets time run to the next event.
#if defined(ORYX_BOARD_SIM)
void Platform_TickRead(void);
#else
inline void Platform_TickRead(void) {}
#endif
