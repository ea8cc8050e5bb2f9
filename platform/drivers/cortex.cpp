// Interrupt priorities and enables: AIRCR, the system handler priorities and the NVIC.
#include "platform/hal.h"

namespace {

// Priority value in the implemented upper bits of a priority byte, split into
// pre-emption and sub-priority by the grouping in force.
uint8_t Nvic_PriorityByte(uint32_t preempt, uint32_t sub)
{
    const uint32_t group = (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
    const uint32_t preempt_bits = (7U - group) < NVIC_PRIO_BITS ? (7U - group) : NVIC_PRIO_BITS;
    const uint32_t sub_bits = NVIC_PRIO_BITS - preempt_bits;
    const uint32_t value =
        ((preempt & ((1U << preempt_bits) - 1U)) << sub_bits) | (sub & ((1U << sub_bits) - 1U));
    return static_cast<uint8_t>(value << (8U - NVIC_PRIO_BITS));
}

void Nvic_WriteByte(reg32_t& word, uint32_t lane, uint8_t byte)
{
    const uint32_t shift = lane * 8U;
    word = (word & ~(0xFFU << shift)) | (static_cast<uint32_t>(byte) << shift);
}

}  // namespace

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    uint32_t aircr = SCB->AIRCR;
    aircr &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk | SCB_AIRCR_SYSRESETREQ_Msk);
    aircr |= (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) |
             ((PriorityGroup << SCB_AIRCR_PRIGROUP_Pos) & SCB_AIRCR_PRIGROUP_Msk);
    SCB->AIRCR = aircr;
}

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority)
{
    const uint8_t byte = Nvic_PriorityByte(PreemptPriority, SubPriority);
    if (IRQn >= 0) {
        const auto irq = static_cast<uint32_t>(IRQn);
        Nvic_WriteByte(NVIC->IPR[irq / 4U], irq % 4U, byte);
        return;
    }
    // System handlers 4..15 have a priority byte in SHPR1..SHPR3; NMI and hard fault
    // have fixed priorities.
    const auto handler = static_cast<uint32_t>(static_cast<int32_t>(IRQn) + 16);
    if (handler >= 4U) {
        Nvic_WriteByte(SCB->SHPR[(handler - 4U) / 4U], handler % 4U, byte);
    }
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn)
{
    if (IRQn >= 0) {
        const auto irq = static_cast<uint32_t>(IRQn);
        NVIC->ISER[irq / 32U] = 1U << (irq % 32U);
    }
}

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn)
{
    if (IRQn >= 0) {
        const auto irq = static_cast<uint32_t>(IRQn);
        NVIC->ICER[irq / 32U] = 1U << (irq % 32U);
    }
}
