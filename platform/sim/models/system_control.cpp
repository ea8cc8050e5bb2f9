/*
 * Models two register blocks on top of plain storage, intercepting the offsets whose reads or
 * writes do not behave like memory. The constructors set write masks, so ordinary registers need
 * no code of their own. State kept outside the stored words, the priority grouping and the enable
 * and pending bits, is cleared by each Reset override after the base has restored its words.
 */
#include "models/system_control.h"

#include <cstddef>

#include "platform/registers.h"

namespace sim {

namespace {

constexpr uint32_t kCpuid = offsetof(SCB_Type, CPUID);
constexpr uint32_t kAircr = offsetof(SCB_Type, AIRCR);
constexpr uint32_t kShpr = offsetof(SCB_Type, SHPR);
constexpr uint32_t kCpacr = offsetof(SCB_Type, CPACR);
constexpr uint32_t kCortexM4r0p1 = 0x410FC241U;
constexpr uint32_t kVectKeyStat = 0xFA05U;
// Of each priority byte the device implements the upper four bits.
constexpr uint32_t kPriorityBits = 0xF0F0F0F0U;

constexpr uint32_t kIser = offsetof(NVIC_Type, ISER);
constexpr uint32_t kIcer = offsetof(NVIC_Type, ICER);
constexpr uint32_t kIspr = offsetof(NVIC_Type, ISPR);
constexpr uint32_t kIcpr = offsetof(NVIC_Type, ICPR);
constexpr uint32_t kIabr = offsetof(NVIC_Type, IABR);
constexpr uint32_t kIpr = offsetof(NVIC_Type, IPR);
constexpr uint32_t kBitWords = 8U;
// Interrupts 0..101 exist.
constexpr unsigned kInterrupts = 102U;

// Mask of the interrupts that exist in one 32-bit bank word. Word 3 starts at 96, leaving 6
// interrupts and the mask 0x3F; word 4 starts at 128 and gets 0. A count of 32 or more is handled
// apart because shifting a 32-bit value by 32 is undefined.
uint32_t ImplementedBits(uint32_t word)
{
    const unsigned first = word * 32U;
    if (first >= kInterrupts) {
        return 0U;
    }
    const unsigned count = kInterrupts - first;
    return count >= 32U ? 0xFFFFFFFFU : ((1U << count) - 1U);
}

bool InBitBank(uint32_t offset, uint32_t bank)
{
    return offset >= bank && offset < bank + 4U * kBitWords;
}

}  // namespace

ScbModel::ScbModel() : StorageModel(sizeof(SCB_Type))
{
    SetResetValue(kCpuid, kCortexM4r0p1);
    // With no writable bits, the value loaded by Reset() cannot be changed by a write.
    SetWritableBits(kCpuid, 0U);
    for (uint32_t index = 0U; index < 3U; ++index) {
        SetWritableBits(kShpr + 4U * index, kPriorityBits);
    }
    SetWritableBits(kCpacr, SCB_CPACR_CP10_Msk | SCB_CPACR_CP11_Msk);
}

void ScbModel::Reset()
{
    StorageModel::Reset();
    priority_group_ = 0U;
}

uint32_t ScbModel::Read(uint32_t offset)
{
    if (offset == kAircr) {
        // Built on each read: the key field reads back as a fixed status value, not as the key
        // that was written.
        return (kVectKeyStat << SCB_AIRCR_VECTKEY_Pos) |
               (priority_group_ << SCB_AIRCR_PRIGROUP_Pos);
    }
    return StorageModel::Read(offset);
}

void ScbModel::Write(uint32_t offset, uint32_t value)
{
    if (offset == kAircr) {
        // Without the key the write is ignored; a system reset request is not modelled.
        if (((value & SCB_AIRCR_VECTKEY_Msk) >> SCB_AIRCR_VECTKEY_Pos) == SCB_AIRCR_VECTKEY_VALUE) {
            priority_group_ = (value & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
        }
        return;
    }
    StorageModel::Write(offset, value);
}

NvicModel::NvicModel() : StorageModel(sizeof(NVIC_Type))
{
    for (uint32_t word = 0U; word < 60U; ++word) {
        SetWritableBits(kIpr + 4U * word, kPriorityBits);
    }
}

void NvicModel::Reset()
{
    StorageModel::Reset();
    enabled_.fill(0U);
    pending_.fill(0U);
}

bool NvicModel::Enabled(unsigned irq) const
{
    // The range check comes first and keeps the array index in bounds. Interrupt 101 is bit 5 of
    // word 3.
    return irq < kInterrupts && ((enabled_[irq / 32U] >> (irq % 32U)) & 1U) != 0U;
}

uint32_t NvicModel::Read(uint32_t offset)
{
    if (InBitBank(offset, kIser) || InBitBank(offset, kIcer)) {
        // The set and clear banks are two views of one array. They lie 0x80 bytes apart, so the
        // remainder gives the same word for both: 0x04 and 0x84 are both word 1.
        return enabled_[(offset % 0x80U) / 4U];
    }
    if (InBitBank(offset, kIspr) || InBitBank(offset, kIcpr)) {
        return pending_[(offset % 0x80U) / 4U];
    }
    if (InBitBank(offset, kIabr)) {
        return 0U;  // no device interrupt is ever active: none is taken
    }
    return StorageModel::Read(offset);
}

void NvicModel::Write(uint32_t offset, uint32_t value)
{
    // For offsets outside the banks this may exceed the arrays' 8 words; it is used as an index
    // only after a bank check.
    const uint32_t word = (offset % 0x80U) / 4U;
    const uint32_t bits = value & ImplementedBits(word);
    if (InBitBank(offset, kIser)) {
        enabled_[word] |= bits;
    } else if (InBitBank(offset, kIcer)) {
        enabled_[word] &= ~bits;
    } else if (InBitBank(offset, kIspr)) {
        pending_[word] |= bits;
    } else if (InBitBank(offset, kIcpr)) {
        pending_[word] &= ~bits;
    } else if (!InBitBank(offset, kIabr)) {
        // Priorities and the rest go to storage with the full value, not the masked bits; writes
        // to the active bank are dropped.
        StorageModel::Write(offset, value);
    }
}

}  // namespace sim
