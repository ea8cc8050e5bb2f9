#include "cycle_model.h"

#include <bit>
#include <cstring>

namespace image {

namespace {

constexpr uint32_t kLoadCycles = 2U;
constexpr uint32_t kStoreCycles = 1U;
constexpr uint32_t kDivideCycles = 6U;
constexpr uint32_t kMultiplyAccumulateCycles = 2U;
constexpr uint32_t kDualCycles = 3U;         // LDRD, STRD
constexpr uint32_t kTableBranchCycles = 2U;  // TBB, TBH before the refill
constexpr uint32_t kFpFusedCycles = 3U;      // VMLA, VMLS, VFMA and their negations
constexpr uint32_t kFpDivideCycles = 14U;    // VDIV, VSQRT

uint32_t Count(uint32_t registers)
{
    return static_cast<uint32_t>(std::popcount(registers));
}

InstructionTiming Narrow(uint16_t op)
{
    if ((op & 0xF800U) == 0x4800U) {  // LDR literal
        return {kLoadCycles, false};
    }
    if ((op & 0xF000U) == 0x5000U) {  // load or store, register offset
        return {((op >> 9U) & 7U) >= 3U ? kLoadCycles : kStoreCycles, false};
    }
    if ((op & 0xE000U) == 0x6000U || (op & 0xF000U) == 0x8000U || (op & 0xF000U) == 0x9000U) {
        return {(op & 0x0800U) != 0U ? kLoadCycles : kStoreCycles, false};  // immediate, SP
    }
    if ((op & 0xFE00U) == 0xB400U) {  // PUSH
        return {1U + Count(op & 0x1FFU), false};
    }
    if ((op & 0xFE00U) == 0xBC00U) {  // POP, a branch with PC
        return {1U + Count(op & 0x1FFU), (op & 0x100U) != 0U};
    }
    if ((op & 0xF000U) == 0xC000U) {  // STM, LDM
        return {1U + Count(op & 0xFFU), false};
    }
    if ((op & 0xF000U) == 0xD000U || (op & 0xF800U) == 0xE000U) {  // B<cond>, UDF, SVC, B
        return {1U, true};
    }
    if ((op & 0xFF00U) == 0x4700U || (op & 0xFF87U) == 0x4687U || (op & 0xF500U) == 0xB100U) {
        return {1U, true};  // BX, BLX, MOV PC, CBZ, CBNZ
    }
    return {1U, false};
}

InstructionTiming Floating(uint16_t first, uint16_t second)
{
    if ((first & 0xFE00U) == 0xEC00U || (first & 0xFF00U) == 0xED00U) {
        // VLDR, VSTR: one transfer; VLDM, VSTM, VPUSH, VPOP: one per word.
        const bool single = (first & 0xFF20U) == 0xED00U || (first & 0xFF30U) == 0xED10U;
        return {single ? 2U : 1U + (second & 0xFFU), false};
    }
    if ((second & 0x0010U) != 0U) {  // VMOV between core and FP registers, VMRS, VMSR
        return {1U, false};
    }
    const uint16_t opc = first & 0xFFB0U;
    if (opc == 0xEE00U || opc == 0xEE10U || opc == 0xEE90U || opc == 0xEEA0U) {
        return {kFpFusedCycles, false};
    }
    if (opc == 0xEE80U || ((first & 0xFFBFU) == 0xEEB1U && (second & 0x00D0U) == 0x00C0U)) {
        return {kFpDivideCycles, false};
    }
    return {1U, false};
}

InstructionTiming Wide(uint16_t first, uint16_t second)
{
    if ((first & 0xF800U) == 0xF000U && (second & 0x8000U) != 0U) {
        // B, BL, B<cond>; the rest of this space (MSR, MRS, barriers) is not a branch.
        const bool conditional_space = (second & 0x5000U) == 0U;
        const bool control = conditional_space && ((first >> 7U) & 7U) == 7U;
        return {1U, !control};
    }
    if ((first & 0xFE40U) == 0xE800U) {  // LDM, STM (a branch when LDM loads PC)
        const bool load = (first & 0x0010U) != 0U;
        return {1U + Count(second & 0xDFFFU), load && (second & 0x8000U) != 0U};
    }
    if ((first & 0xFE40U) == 0xE840U) {  // LDRD, STRD, exclusives, TBB, TBH
        if ((first & 0xFFF0U) == 0xE8D0U && (second & 0xFFE0U) == 0xF000U) {
            return {kTableBranchCycles, true};
        }
        return {kDualCycles, false};
    }
    if ((first & 0xFE00U) == 0xF800U) {  // single loads and stores (a branch for LDR PC)
        const bool load = (first & 0x0010U) != 0U;
        return {load ? kLoadCycles : kStoreCycles, load && (second >> 12U) == 0xFU};
    }
    if ((first & 0xFFF0U) == 0xFB00U) {  // MUL, MLA, MLS
        const bool accumulate = (second & 0xF000U) != 0xF000U;
        return {accumulate ? kMultiplyAccumulateCycles : 1U, false};
    }
    if ((first & 0xFF80U) == 0xFB80U) {  // long multiplies, SDIV, UDIV
        const uint32_t op1 = (first >> 4U) & 7U;
        return {op1 == 1U || op1 == 3U ? kDivideCycles : 1U, false};
    }
    if ((first & 0xEC00U) == 0xEC00U && ((second >> 9U) & 7U) == 5U) {  // coprocessors 10, 11
        return Floating(first, second);
    }
    return {1U, false};
}

uint16_t HalfwordAt(const uint8_t* code, uint32_t offset)
{
    uint16_t value = 0;
    std::memcpy(&value, code + offset, sizeof(value));
    return value;
}

}  // namespace

InstructionTiming TimeInstruction(uint16_t first, uint16_t second)
{
    return IsWide(first) ? Wide(first, second) : Narrow(first);
}

BlockTiming TimeBlock(const uint8_t* code, uint32_t bytes, uint32_t address)
{
    BlockTiming timing;
    uint32_t offset = 0;
    InstructionTiming last;
    while (offset + 2U <= bytes) {
        const uint16_t first = HalfwordAt(code, offset);
        const bool wide = IsWide(first) && offset + 4U <= bytes;
        const uint16_t second = wide ? HalfwordAt(code, offset + 2U) : 0U;
        last = wide ? Wide(first, second) : Narrow(first);
        timing.cycles += last.cycles;
        ++timing.instructions;
        offset += wide ? 4U : 2U;
    }
    timing.ends_in_branch = timing.instructions > 0U && last.branch;
    timing.fall_through = address + bytes;
    return timing;
}

}  // namespace image
