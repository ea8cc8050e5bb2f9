// The core operations on the Cortex-M4: interrupt masking through PRIMASK (the halt is
// inline, in platform/core.h).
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
