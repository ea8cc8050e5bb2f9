#include "power/sample_trips.h"

#include "board/usart.h"
#include "power/current_protection.h"
#include "power/power_stage.h"

uint32_t Sample_Trips(const CurrentRaw_t* sample, SampleStop_t stop, bool protect,
                      PhaseOverCounts_t* over)
{
    uint32_t trips = 0U;
    if (stop != SAMPLE_STOP_IGNORED && Console_StopRequested()) {
        if (stop == SAMPLE_STOP_AT_ONCE) {
            return TEST_FAULT_USER_STOP;
        }
        trips |= TEST_FAULT_USER_STOP;
    }
    if (!Pb12High()) {
        trips |= TEST_FAULT_PB12_LOW;
    }
    if ((TIM1->SR & TIM_SR_BIF) != 0U) {
        trips |= TEST_FAULT_TIM1_BIF;
    }
    if (protect && current_offset_valid != 0U) {
        trips |= CurrentFaults(sample, &over->u, &over->v, &over->w);
    }
    return trips;
}
