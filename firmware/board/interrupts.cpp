/*
 * Hands the tick and ADC interrupts straight to the HAL.
 */
#include "board/interrupts.h"

#include "oryx.h"

extern "C" void SysTick_Handler(void)
{
    HAL_IncTick();
}

extern "C" void ADC1_2_IRQHandler(void)
{
    HAL_ADC_IRQHandler(&hadc1);
}
