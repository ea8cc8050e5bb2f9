// Which core registers a Thumb instruction may write, for the alignment checks that the
// runner makes once at the start of a block: an access whose address registers no earlier
// instruction of its block may change reaches, at the block's start, what it will reach
// when it runs. A superset: an encoding this does not know writes every register.
#pragma once

#include <cstdint>

namespace image {

// Bit N for register rN (13 SP, 14 LR, 15 PC).
inline constexpr uint32_t kAllRegisters = 0xFFFFU;

// `second` is read only for a 32-bit instruction.
uint32_t RegistersWritten(uint16_t first, uint16_t second);

}  // namespace image
