// The safe halt after a failed set-up: the power stage is switched off at the timer
// and the board stops until a reset. Nothing is printed here.
#include "oryx.h"
#include "platform/core.h"

void Error_Handler(void)
{
    __disable_irq();
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    TIM1->CR1 &= ~TIM_CR1_CEN;
    Platform_HaltForever();
}
