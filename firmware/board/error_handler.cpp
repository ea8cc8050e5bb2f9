// The safe halt after a failed set-up: the power stage is switched off at the timer
// first, with the same stores as the fault handlers, and the board stops until a reset.
// Nothing is printed here.
#include "oryx.h"
#include "platform/core.h"
#include "platform/tim1_outputs_off.h"

void Error_Handler(void)
{
    Platform_Tim1OutputsOff();
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    __disable_irq();
    TIM1->CR1 &= ~TIM_CR1_CEN;
    Platform_HaltForever();
}
