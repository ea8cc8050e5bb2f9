// Interrupt entries of the firmware. Only SysTick ever runs; every hardware event is
// polled.
#pragma once

extern "C" {
void SysTick_Handler(void);
}
