#include "thumb_writes.h"

#include "cycle_model.h"

namespace image {

namespace {

constexpr uint32_t kSp = 1U << 13U;
constexpr uint32_t kPc = 1U << 15U;

constexpr uint32_t Bit(uint32_t reg)
{
    return 1U << (reg & 0xFU);
}

uint32_t Narrow(uint16_t op)
{
    const uint32_t low = Bit(op & 7U);           // Rd or Rt in bits 2:0
    const uint32_t high = Bit((op >> 8U) & 7U);  // in bits 10:8
    if ((op >> 13U) == 0U) {  // shifts by an immediate, ADD and SUB of three operands
        return low;
    }
    if ((op >> 13U) == 1U) {  // MOV, CMP, ADD, SUB of an 8-bit immediate
        return high;
    }
    if ((op >> 10U) == 0x10U) {  // data processing of two low registers
        return low;
    }
    if ((op >> 10U) == 0x11U) {  // ADD, CMP, MOV of high registers; BX, BLX
        const uint32_t kind = (op >> 8U) & 3U;
        if (kind == 3U) {
            return kAllRegisters;
        }
        return kind == 1U ? 0U : Bit(((op >> 4U) & 8U) | (op & 7U));
    }
    if ((op >> 11U) == 0x09U) {  // LDR literal
        return high;
    }
    if ((op >> 12U) == 0x5U) {  // loads and stores, register offset
        return ((op >> 9U) & 7U) >= 3U ? low : 0U;
    }
    if ((op >> 13U) == 3U || (op >> 12U) == 0x8U) {  // immediate offset
        return (op & 0x0800U) != 0U ? low : 0U;
    }
    if ((op >> 12U) == 0x9U) {  // SP-relative
        return (op & 0x0800U) != 0U ? high : 0U;
    }
    if ((op >> 12U) == 0xAU) {  // ADR, ADD Rd, SP, #imm
        return high;
    }
    if ((op & 0xFF00U) == 0xB000U) {  // ADD, SUB SP, #imm
        return kSp;
    }
    if ((op & 0xFF00U) == 0xB200U || (op & 0xFF00U) == 0xBA00U) {  // extends, reverses
        return low;
    }
    if ((op & 0xFE00U) == 0xB400U) {  // PUSH
        return kSp;
    }
    if ((op & 0xFE00U) == 0xBC00U) {  // POP
        return kSp | (op & 0xFFU) | ((op & 0x100U) != 0U ? kPc : 0U);
    }
    if ((op & 0xFF00U) == 0xBF00U) {  // IT and the hints
        return 0U;
    }
    if ((op >> 12U) == 0xCU) {  // STM, LDM: the base's write-back, the loaded list
        return Bit((op >> 8U) & 7U) | ((op & 0x0800U) != 0U ? (op & 0xFFU) : 0U);
    }
    return kAllRegisters;
}

uint32_t Wide(uint16_t first, uint16_t second)
{
    const uint32_t rd = Bit(second >> 8U);   // bits 11:8 of the second halfword
    const uint32_t rt = Bit(second >> 12U);  // bits 15:12
    const uint32_t rn = Bit(first);          // bits 3:0 of the first
    const bool data_space = (second & 0x8000U) == 0U;
    if ((first & 0xFA00U) == 0xF000U && data_space) {  // data processing, modified immediate
        return rd;
    }
    if ((first & 0xFA00U) == 0xF200U && data_space) {  // plain binary immediate
        return rd;
    }
    if ((first & 0xFE00U) == 0xEA00U) {  // data processing, shifted register
        return rd;
    }
    if ((first & 0xFF00U) == 0xFA00U && (second & 0xF000U) == 0xF000U) {  // register
        return rd;
    }
    if ((first & 0xFF80U) == 0xFB00U) {  // multiplies
        return rd;
    }
    if ((first & 0xFF80U) == 0xFB80U) {  // long multiplies, divides
        return rd | rt;
    }
    if ((first & 0xFE40U) == 0xE800U) {  // LDM, STM
        return rn | ((first & 0x0010U) != 0U ? second : 0U);
    }
    if ((first & 0xFE40U) == 0xE840U) {  // LDRD, STRD, exclusives (STREX's status), TBB
        return rn | rt | rd | Bit(second) | kPc;
    }
    if ((first & 0xFE00U) == 0xF800U) {  // single loads and stores, a write-back
        return rn | ((first & 0x0010U) != 0U ? rt : 0U);
    }
    return kAllRegisters;
}

}  // namespace

uint32_t RegistersWritten(uint16_t first, uint16_t second)
{
    return IsWide(first) ? Wide(first, second) : Narrow(first);
}

}  // namespace image
