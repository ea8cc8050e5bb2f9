// The processor's exception entries and the default device interrupt entry, the same
// source on both boards: the simulated board enters HardFault_Handler when it makes the
// processor fault.
#pragma once

extern "C" {
// NMI and the four faults: TIM1's outputs off before anything else, then a halt until a
// reset.
[[noreturn]] void NMI_Handler(void);
[[noreturn]] void HardFault_Handler(void);
[[noreturn]] void MemManage_Handler(void);
[[noreturn]] void BusFault_Handler(void);
[[noreturn]] void UsageFault_Handler(void);
// Every device interrupt but the ADC's: none is ever enabled, so reaching it is a fault
// of its own, handled as one.
[[noreturn]] void Default_Handler(void);
// No supervisor calls, debug monitor or pended switches are used: they return at once.
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
}
