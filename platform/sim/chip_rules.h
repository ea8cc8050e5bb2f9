// The usage rules of the chip that the real part does not forgive (a clock switch that
// browns out the supply, a status flag lost to a read-modify-write, a register written
// while its block forbids it). The models report each one they see broken here; the
// board hands it to the bench's listener, or prints it when there is none.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// `address` is the register's address on the chip, `reg` its name ("TIM1 SR").
void BreakRule(uint32_t address, const char* reg, const std::string& rule);

}  // namespace sim
