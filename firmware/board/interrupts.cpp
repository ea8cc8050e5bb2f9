#include "board/interrupts.h"

#include "platform/hal.h"

extern "C" void SysTick_Handler(void)
{
    HAL_IncTick();
}
