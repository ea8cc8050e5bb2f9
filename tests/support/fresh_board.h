// A fresh simulated board, as every test on the board starts: every model and virtual
// time at reset, nothing left from an earlier test (no injected fault, stall or HardFault
// armed at a read, no console sink, halt observer or HardFault entry), the over-current
// line PB12 high, and `systick` as the SysTick entry (none: SysTick's interrupt is lost).
#pragma once

#include "sim/board.h"

inline void StartFreshBoard(void (*systick)() = nullptr)
{
    sim::Faults() = sim::BoardFaults{};
    sim::ResetBoard();  // also cancels the stalls and the HardFault armed at a read
    sim::SetUartTxSink(nullptr);
    sim::SetHaltObserver(nullptr);
    sim::SetHardFaultHandler(nullptr);
    sim::SetInputLevel(1U, 12U, true);
    sim::SetSysTickHandler(systick);
}
