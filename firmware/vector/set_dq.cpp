// Sweep_SetDq: the one writer of the three phase compare registers during a run.
#include "platform/registers.h"
#include "vector/modulation.h"

void Sweep_SetDq(uint16_t electrical, int16_t vd_ticks, int16_t vq_ticks)
{
    const PhaseCompares_t compares = Vector_DqToCompares(electrical, vd_ticks, vq_ticks);

    // With update events disabled no update can load a partial set; the update flag
    // is cleared inside the window, so the next one seen means all three are in force
    // (the compare preload takes them at the first update after the window).
    TIM1->CR1 |= TIM_CR1_UDIS;
    TIM1->CCR1 = compares.u;
    TIM1->CCR2 = compares.v;
    TIM1->CCR3 = compares.w;
    TIM1->SR = TIM_SR_FLAGS & ~TIM_SR_UIF;
    TIM1->CR1 &= ~TIM_CR1_UDIS;
}
