#include "thumb_access.h"

#include <bit>

namespace image {

namespace {

constexpr uint8_t kSp = 13U;
constexpr uint8_t kPc = 15U;

uint32_t Words(uint32_t registers)
{
    return 4U * static_cast<uint32_t>(std::popcount(registers));
}

ThumbAccess Access(uint8_t base, int32_t offset, uint32_t bytes, uint32_t unit, Alignment alignment)
{
    ThumbAccess access;
    access.memory = true;
    access.base = base;
    access.offset = offset;
    access.bytes = bytes;
    access.unit = unit;
    access.alignment = alignment;
    return access;
}

// The alignment a single load or store of `unit` bytes may be asked for.
Alignment SingleAlignment(uint32_t unit)
{
    return unit == 1U ? Alignment::kNever : Alignment::kTrapping;
}

ThumbAccess Narrow(uint16_t op)
{
    const auto middle = static_cast<uint8_t>((op >> 3U) & 7U);
    if ((op & 0xF800U) == 0x4800U) {  // LDR literal
        return Access(kPc, static_cast<int32_t>((op & 0xFFU) * 4U), 4U, 4U, Alignment::kTrapping);
    }
    if ((op & 0xF000U) == 0x5000U) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        constexpr uint32_t kUnits[8] = {4U, 2U, 1U, 1U, 4U, 2U, 1U, 2U};
        const uint32_t unit = kUnits[(op >> 9U) & 7U];
        ThumbAccess access = Access(middle, 0, unit, unit, SingleAlignment(unit));
        access.index = static_cast<int8_t>((op >> 6U) & 7U);
        return access;
    }
    const auto imm5 = static_cast<int32_t>((op >> 6U) & 0x1FU);
    if ((op & 0xF000U) == 0x6000U) {  // STR, LDR word, immediate
        return Access(middle, imm5 * 4, 4U, 4U, Alignment::kTrapping);
    }
    if ((op & 0xF000U) == 0x7000U) {  // STRB, LDRB
        return Access(middle, imm5, 1U, 1U, Alignment::kNever);
    }
    if ((op & 0xF000U) == 0x8000U) {  // STRH, LDRH
        return Access(middle, imm5 * 2, 2U, 2U, Alignment::kTrapping);
    }
    if ((op & 0xF000U) == 0x9000U) {  // STR, LDR SP-relative
        return Access(kSp, static_cast<int32_t>((op & 0xFFU) * 4U), 4U, 4U, Alignment::kTrapping);
    }
    if ((op & 0xFE00U) == 0xB400U) {  // PUSH
        ThumbAccess access = Access(kSp, 0, Words(op & 0x1FFU), 4U, Alignment::kAlways);
        access.descending = true;
        return access;
    }
    if ((op & 0xFE00U) == 0xBC00U) {  // POP
        return Access(kSp, 0, Words(op & 0x1FFU), 4U, Alignment::kAlways);
    }
    if ((op & 0xF000U) == 0xC000U) {  // STM, LDM
        ThumbAccess access = Access(static_cast<uint8_t>((op >> 8U) & 7U), 0, Words(op & 0xFFU), 4U,
                                    Alignment::kAlways);
        access.post_indexed = true;
        return access;
    }
    return {};
}

ThumbAccess Floating(uint16_t first, uint16_t second)
{
    ThumbAccess access;
    const bool transfer = (first & 0xFE00U) == 0xEC00U && (first & 0xFFE0U) != 0xEC40U;
    if (transfer && (first & 0x01A0U) != 0U) {  // VLDR VSTR VLDM VSTM VPUSH VPOP (not P=U=W=0)
        const auto base = static_cast<uint8_t>(first & 0xFU);
        const auto imm = static_cast<int32_t>((second & 0xFFU) * 4U);
        const bool single = (first & 0x0120U) == 0x0100U;  // P = 1, W = 0: VLDR, VSTR
        if (single) {
            const bool up = (first & 0x0080U) != 0U;
            const uint32_t bytes = (second & 0x0100U) != 0U ? 8U : 4U;
            access = Access(base, up ? imm : -imm, bytes, 4U, Alignment::kAlways);
        } else {
            access = Access(base, 0, static_cast<uint32_t>(imm), 4U, Alignment::kAlways);
            access.descending = (first & 0x0100U) != 0U;  // P = 1: decrement before
            access.post_indexed = !access.descending;
        }
    }
    access.coprocessor = true;
    return access;
}

ThumbAccess Wide(uint16_t first, uint16_t second)
{
    const auto rn = static_cast<uint8_t>(first & 0xFU);
    if ((first & 0xEC00U) == 0xEC00U && (first & 0xF000U) == 0xE000U &&
        ((second >> 9U) & 7U) == 5U) {  // coprocessors 10 and 11: the FPU
        return Floating(first, second);
    }
    if ((first & 0xFE40U) == 0xE800U) {  // LDM, STM (IA, DB)
        const uint32_t kind = (first >> 7U) & 3U;
        if (kind != 1U && kind != 2U) {
            return {};
        }
        ThumbAccess access = Access(rn, 0, Words(second & 0xDFFFU), 4U, Alignment::kAlways);
        access.descending = kind == 2U;
        access.post_indexed = !access.descending;
        return access;
    }
    if ((first & 0xFE40U) == 0xE840U) {
        if ((first & 0x0120U) == 0U) {
            if ((first & 0x0080U) == 0U) {  // STREX, LDREX
                return Access(rn, static_cast<int32_t>((second & 0xFFU) * 4U), 4U, 4U,
                              Alignment::kAlways);
            }
            const uint32_t op3 = (second >> 4U) & 0xFU;
            if ((first & 0x0010U) != 0U && (op3 == 0U || op3 == 1U)) {  // TBB, TBH
                const uint32_t unit = op3 == 0U ? 1U : 2U;
                ThumbAccess access = Access(rn, 0, unit, unit, SingleAlignment(unit));
                access.index = static_cast<int8_t>(second & 0xFU);
                access.shift = static_cast<uint8_t>(op3);
                return access;
            }
            if (op3 == 4U) {  // STREXB, LDREXB
                return Access(rn, 0, 1U, 1U, Alignment::kNever);
            }
            if (op3 == 5U) {  // STREXH, LDREXH
                return Access(rn, 0, 2U, 2U, Alignment::kAlways);
            }
            return {};
        }
        // LDRD, STRD: P (bit 8) pre-indexed, U (bit 7) up.
        const auto imm = static_cast<int32_t>((second & 0xFFU) * 4U);
        ThumbAccess access =
            Access(rn, (first & 0x0080U) != 0U ? imm : -imm, 8U, 4U, Alignment::kAlways);
        access.post_indexed = (first & 0x0100U) == 0U;
        return access;
    }
    if ((first & 0xFE00U) == 0xF800U) {  // single loads and stores
        const uint32_t size = (first >> 5U) & 3U;
        if (size == 3U) {
            return {};
        }
        const uint32_t unit = 1U << size;
        const bool load = (first & 0x0010U) != 0U;
        if (load && unit < 4U && (second >> 12U) == 0xFU) {
            return {};  // PLD, PLI and the unallocated hints: no access
        }
        if ((first & 0x0100U) != 0U && !load) {
            return {};
        }
        ThumbAccess access = Access(rn, 0, unit, unit, SingleAlignment(unit));
        if (rn == kPc) {  // literal: U in bit 7
            const auto imm = static_cast<int32_t>(second & 0xFFFU);
            access.offset = (first & 0x0080U) != 0U ? imm : -imm;
        } else if ((first & 0x0080U) != 0U) {  // 12-bit immediate
            access.offset = static_cast<int32_t>(second & 0xFFFU);
        } else if ((second & 0x0800U) != 0U) {  // 8-bit immediate: P U W
            const auto imm = static_cast<int32_t>(second & 0xFFU);
            access.offset = (second & 0x0200U) != 0U ? imm : -imm;
            access.post_indexed = (second & 0x0400U) == 0U;
        } else if ((second & 0x0FC0U) == 0U) {  // register, LSL 0-3
            access.index = static_cast<int8_t>(second & 0xFU);
            access.shift = static_cast<uint8_t>((second >> 4U) & 3U);
        } else {
            return {};
        }
        return access;
    }
    return {};
}

}  // namespace

ThumbAccess DecodeAccess(uint16_t first, uint16_t second)
{
    return (first >> 11U) >= 0x1DU ? Wide(first, second) : Narrow(first);
}

bool ConditionPassed(uint8_t condition, uint32_t apsr)
{
    const bool n = (apsr & (1U << 31U)) != 0U;
    const bool z = (apsr & (1U << 30U)) != 0U;
    const bool c = (apsr & (1U << 29U)) != 0U;
    const bool v = (apsr & (1U << 28U)) != 0U;
    bool result = true;
    switch (condition >> 1U) {
        case 0U:
            result = z;
            break;
        case 1U:
            result = c;
            break;
        case 2U:
            result = n;
            break;
        case 3U:
            result = v;
            break;
        case 4U:
            result = c && !z;
            break;
        case 5U:
            result = n == v;
            break;
        case 6U:
            result = !z && n == v;
            break;
        default:
            return true;  // AL
    }
    return (condition & 1U) != 0U ? !result : result;
}

}  // namespace image
