// The processor's exception entries and the default device interrupt entry. A fault or
// an NMI stops the firmware here until a reset; the handlers touch neither the power
// stage nor the console, since the state that led here is not to be trusted.
#include "platform/core.h"

extern "C" {

void NMI_Handler(void)
{
    Platform_HaltForever();
}

void HardFault_Handler(void)
{
    Platform_HaltForever();
}

void MemManage_Handler(void)
{
    Platform_HaltForever();
}

void BusFault_Handler(void)
{
    Platform_HaltForever();
}

void UsageFault_Handler(void)
{
    Platform_HaltForever();
}

// No supervisor calls, debug monitor or pended switches are used: return at once.
void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

// Every device interrupt but the ADC's: none is ever enabled, so reaching this is a
// fault of its own.
void Default_Handler(void)
{
    Platform_HaltForever();
}

}  // extern "C"
