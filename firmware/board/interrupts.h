// Interrupt entries of the firmware. Only SysTick ever runs; every hardware event is
// polled.
#pragma once

extern "C" {
void SysTick_Handler(void);
// Enabled in the interrupt controller, but no ADC interrupt source is ever enabled in
// the ADC, so this never runs.
void ADC1_2_IRQHandler(void);
}
