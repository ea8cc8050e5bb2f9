// The Cortex-M4's instruction timing, as its technical reference manual gives it, for the
// blocks of straight-line code the emulator runs: the cycles of a block's instructions,
// its last branch's pipeline refill counted apart (only a taken branch pays it).
//
// Simplifications: a load costs 2 cycles and a store 1 (the write buffer takes it), a
// multiple load or store 1 + N, a divide a fixed 6 of its 2 to 12 (the early end
// depends on the operands), a taken branch 1 + P with P = 2 for the refill; a load or
// store that falls on a register block also pays the bus's access, as in the host build.
#pragma once

#include <cstdint>

namespace image {

// The refill of the pipeline after a taken branch (P of the manual's 1 + P).
inline constexpr uint32_t kBranchRefillCycles = 2U;

struct BlockTiming {
    uint32_t cycles = 0;        // every instruction's, the refill not included
    uint32_t instructions = 0;  // how many
    bool ends_in_branch = false;
    uint32_t fall_through = 0;  // the address after the block
};

// The timing of the Thumb code of `bytes` bytes at `code`, which the core runs at
// `address`. A 32-bit instruction cut off by the block's end counts as one.
BlockTiming TimeBlock(const uint8_t* code, uint32_t bytes, uint32_t address);

// The cycles of one instruction (`first` and, for a 32-bit one, `second` halfword), and
// whether it may branch.
struct InstructionTiming {
    uint32_t cycles = 1;
    bool branch = false;
};
InstructionTiming TimeInstruction(uint16_t first, uint16_t second);
// Whether the halfword opens a 32-bit instruction.
constexpr bool IsWide(uint16_t first)
{
    return (first >> 11U) >= 0x1DU;
}

}  // namespace image
