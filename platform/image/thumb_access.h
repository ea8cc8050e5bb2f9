// The memory access of a Thumb instruction, as the Cortex-M4 checks it before the
// instruction runs: which bytes it reaches from its registers, the alignment the chip
// asks of it, and whether it belongs to the FPU (coprocessors 10 and 11).
//
// The alignment rules (ARMv7-M): LDM, STM, PUSH, POP, LDRD, STRD, LDREX, STREX and the
// FPU's loads and stores fault on any address that is not word-aligned (LDREXH, STREXH
// on one that is not halfword-aligned); the other halfword and word loads and stores only
// while CCR.UNALIGN_TRP is set; byte accesses never.
#pragma once

#include <cstdint>

namespace image {

enum class Alignment : uint8_t {
    kNever,     // byte accesses, and instructions that touch no memory
    kTrapping,  // only while CCR.UNALIGN_TRP is set
    kAlways,
};

struct ThumbAccess {
    bool memory = false;        // whether it loads or stores at all
    bool coprocessor = false;   // an FPU instruction (needs CP10 and CP11 in CPACR)
    uint8_t base = 0;           // Rn; 15 is the PC, read word-aligned as the address + 4
    int8_t index = -1;          // Rm of a register offset, or -1
    uint8_t shift = 0;          // Rm's left shift
    int32_t offset = 0;         // the immediate, signed
    bool post_indexed = false;  // the access is at Rn; the offset is added afterwards
    bool descending = false;    // the bytes end at Rn (STMDB, PUSH, VLDMDB)
    uint32_t bytes = 0;         // how many bytes it spans
    uint32_t unit = 1;          // the alignment it may be asked for: 1, 2 or 4
    Alignment alignment = Alignment::kNever;
};

// `second` is read only for a 32-bit instruction.
ThumbAccess DecodeAccess(uint16_t first, uint16_t second);

// The first byte the access reaches, from its registers as `read(register)` gives them
// (`pc`: the instruction's own address).
template <typename ReadRegister>
uint32_t AccessStart(const ThumbAccess& access, uint32_t pc, ReadRegister read)
{
    uint32_t address = access.base == 15U ? ((pc + 4U) & ~3U) : read(access.base);
    if (access.descending) {
        return address - access.bytes;
    }
    if (access.post_indexed) {
        return address;
    }
    if (access.index >= 0) {
        return address + (read(static_cast<uint8_t>(access.index)) << access.shift);
    }
    return address + static_cast<uint32_t>(access.offset);
}

// The IT state's condition for the next instruction and its advance past one (ARMv7-M's
// ITSTATE: the base condition in bits 7:4 and the mask below; 0 outside an IT block).
constexpr uint8_t ItCondition(uint8_t it_state)
{
    return static_cast<uint8_t>(it_state >> 4U);
}
constexpr uint8_t ItAdvance(uint8_t it_state)
{
    return (it_state & 0x07U) == 0U
               ? uint8_t{0}
               : static_cast<uint8_t>((it_state & 0xE0U) | ((it_state << 1U) & 0x1FU));
}
// The IT state an instruction opens (an IT instruction), or 0.
constexpr uint8_t ItOpened(uint16_t first)
{
    return (first & 0xFF00U) == 0xBF00U && (first & 0x000FU) != 0U
               ? static_cast<uint8_t>(first & 0xFFU)
               : uint8_t{0};
}
// Whether condition `condition` holds for the flags of APSR (N, Z, C, V in bits 31..28).
bool ConditionPassed(uint8_t condition, uint32_t apsr);

}  // namespace image
