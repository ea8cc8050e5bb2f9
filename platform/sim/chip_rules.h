// The usage rules of the chip that the real part does not forgive (a clock switch that
// browns out the supply, a status flag lost to a read-modify-write, a register written
// while its block forbids it). The models report each one they see broken here; the
// board hands it to the bench's listener, or prints it when there is none.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"

namespace sim {

// `address` is the register's address on the chip, `reg` its name ("TIM1 SR").
void BreakRule(uint32_t address, const char* reg, const std::string& rule);

// The supply's and the flash's rules for the clock: the system clock the voltage range
// allows (PWR's CR5) and the wait states HCLK needs (FLASH's ACR). They hold at any time:
// the board checks them at every change of the clock, of CR5 and of ACR.
void CheckClockSupply(const ClockFrequencies& clocks, uint32_t pwr_cr5, uint32_t flash_acr);

}  // namespace sim
