// A fresh simulated board, as every test on the board starts: every model and virtual
// time at reset, nothing left from an earlier test (no injected fault, stall or HardFault
// armed at a read, no console sink, halt observer, HardFault or NMI entry), the over-current
// line PB12 high, and `systick` as the SysTick entry (none: SysTick's interrupt is lost).
#pragma once

#include "sim/board.h"

// The faults the board under test sees: a test sets them, StartFreshBoard clears them.
inline sim::BoardFaults& TestFaults()
{
    static sim::BoardFaults faults;
    return faults;
}

inline void StartFreshBoard(void (*systick)() = nullptr)
{
    TestFaults() = sim::BoardFaults{};
    sim::SetFaults(&TestFaults());
    sim::ResetBoard();  // also cancels the stalls and the HardFault armed at a read
    sim::SetUartTxSink(nullptr);
    sim::SetHaltObserver(nullptr);
    sim::SetHardFaultHandler(nullptr);
    sim::SetNmiHandler(nullptr);
    sim::SetOverCurrentLine(true);
    sim::SetSysTickHandler(systick);
}
