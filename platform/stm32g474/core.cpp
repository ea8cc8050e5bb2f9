// The core operations on the Cortex-M4: interrupt masking through PRIMASK and the
// halt that ends Error_Handler and the fault handlers.
#include "platform/core.h"

extern "C" {

void __disable_irq(void)
{
    __asm volatile("cpsid i" ::: "memory");
}

void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}

}  // extern "C"

void Platform_HaltForever(void)
{
    // The volatile asm is a side effect the compiler must keep, so the loop is not
    // undefined; it touches no memory, so it also holds after a stack fault.
    for (;;) {
        __asm volatile("nop");
    }
}
