// The processor's exception entries. A fault or an NMI may come from a broken stack or
// RAM, during a powered run: each handler first turns TIM1's outputs off and drives the
// six gate pins low with accesses that need neither (so on the board it opens with them,
// before any push), then halts until a reset. Nothing else is touched, the console
// included: the state that led here is not to be trusted.
#include "board/fault_handlers.h"

#include "platform/core.h"
#include "platform/tim1_outputs_off.h"

namespace {

[[noreturn]] inline __attribute__((always_inline)) void StopAtFault(void)
{
    Platform_PowerStageLastResort();
    Platform_HaltForever();
}

}  // namespace

extern "C" {

void NMI_Handler(void)
{
    StopAtFault();
}

void HardFault_Handler(void)
{
    StopAtFault();
}

void MemManage_Handler(void)
{
    StopAtFault();
}

void BusFault_Handler(void)
{
    StopAtFault();
}

void UsageFault_Handler(void)
{
    StopAtFault();
}

void Default_Handler(void)
{
    StopAtFault();
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

}  // extern "C"
