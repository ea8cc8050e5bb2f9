// The safe halt after a failed set-up: the power stage is switched off at the timer and
// the gate pins driven low first, with the same accesses as the fault handlers, and the
// board stops until a reset. Nothing is printed here.
#include "oryx.h"
#include "platform/core.h"
#include "platform/tim1_outputs_off.h"
#include "power/power_stage.h"

static_assert(TIM1_GATE_PINS_GPIOA == TEST_GATE_HIGH_PINS &&
                  TIM1_GATE_PINS_GPIOB == TEST_GATE_LOW_PINS,
              "the last resort drives the power stage's gate pins");

void Error_Handler(void)
{
    Platform_PowerStageLastResort();
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    __disable_irq();
    TIM1->CR1 &= ~TIM_CR1_CEN;
    Platform_HaltForever();
}
