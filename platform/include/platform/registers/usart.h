// USART2, the console UART: register block, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// The order of the fields is the hardware layout: twelve 32-bit registers with no gaps, so a
// field's offset from the block's base selects its register. Inserting, removing or reordering a
// field moves every register after it.
struct USART_TypeDef {
    reg32_t CR1;    // 0x00
    reg32_t CR2;    // 0x04
    reg32_t CR3;    // 0x08
    reg32_t BRR;    // 0x0C
    reg32_t GTPR;   // 0x10
    reg32_t RTOR;   // 0x14
    reg32_t RQR;    // 0x18
    reg32_t ISR;    // 0x1C
    reg32_t ICR;    // 0x20
    reg32_t RDR;    // 0x24
    reg32_t TDR;    // 0x28
    reg32_t PRESC;  // 0x2C
};

// These checks stand before the board selection below, so both builds must meet them. They fail to
// compile if reg32_t stops being four bytes wide or the fields move: with CR1 at 0x00, for
// example, ISR is the eighth word, 7 * 4 = 0x1C.
static_assert(offsetof(USART_TypeDef, CR1) == 0x00);
static_assert(offsetof(USART_TypeDef, CR2) == 0x04);
static_assert(offsetof(USART_TypeDef, CR3) == 0x08);
static_assert(offsetof(USART_TypeDef, BRR) == 0x0C);
static_assert(offsetof(USART_TypeDef, GTPR) == 0x10);
static_assert(offsetof(USART_TypeDef, RTOR) == 0x14);
static_assert(offsetof(USART_TypeDef, RQR) == 0x18);
static_assert(offsetof(USART_TypeDef, ISR) == 0x1C);
static_assert(offsetof(USART_TypeDef, ICR) == 0x20);
static_assert(offsetof(USART_TypeDef, RDR) == 0x24);
static_assert(offsetof(USART_TypeDef, TDR) == 0x28);
static_assert(offsetof(USART_TypeDef, PRESC) == 0x2C);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern USART_TypeDef usart2;
}
// Both variants give an expression of type USART_TypeDef*, so driver code such as USART2->CR1 is
// written once and reaches either the simulated block or the chip's address.
#define USART2 (&::sim::blocks::usart2)
#else
// A macro rather than a constexpr pointer, since reinterpret_cast is not allowed in a constant
// expression.
#define USART2 (reinterpret_cast<USART_TypeDef*>(USART2_BASE))
#endif

// CR1
constexpr uint32_t USART_CR1_UE_Pos = 0U;
// Each bit or field follows one pattern: _Pos is its lowest bit number, _Msk its mask already
// shifted into place, and the plain name equals the mask. A value for a wider field must be
// shifted by _Pos before it is combined with the register.
constexpr uint32_t USART_CR1_UE_Msk = 0x1U << USART_CR1_UE_Pos;
constexpr uint32_t USART_CR1_UE = USART_CR1_UE_Msk;
constexpr uint32_t USART_CR1_RE_Pos = 2U;
constexpr uint32_t USART_CR1_RE_Msk = 0x1U << USART_CR1_RE_Pos;
constexpr uint32_t USART_CR1_RE = USART_CR1_RE_Msk;
constexpr uint32_t USART_CR1_TE_Pos = 3U;
constexpr uint32_t USART_CR1_TE_Msk = 0x1U << USART_CR1_TE_Pos;
constexpr uint32_t USART_CR1_TE = USART_CR1_TE_Msk;
constexpr uint32_t USART_CR1_PS_Pos = 9U;
constexpr uint32_t USART_CR1_PS_Msk = 0x1U << USART_CR1_PS_Pos;
// Parity selection matters only while PCE is set.
constexpr uint32_t USART_CR1_PS = USART_CR1_PS_Msk;
constexpr uint32_t USART_CR1_PCE_Pos = 10U;
constexpr uint32_t USART_CR1_PCE_Msk = 0x1U << USART_CR1_PCE_Pos;
constexpr uint32_t USART_CR1_PCE = USART_CR1_PCE_Msk;
constexpr uint32_t USART_CR1_M0_Pos = 12U;
constexpr uint32_t USART_CR1_M0_Msk = 0x1U << USART_CR1_M0_Pos;
// The word length is split over M0 (bit 12) and M1 (bit 28), so changing it means writing both.
// The parity bit takes one bit of the word: eight data bits with parity need the nine-bit word, M0
// set and M1 clear.
constexpr uint32_t USART_CR1_M0 = USART_CR1_M0_Msk;
constexpr uint32_t USART_CR1_OVER8_Pos = 15U;
constexpr uint32_t USART_CR1_OVER8_Msk = 0x1U << USART_CR1_OVER8_Pos;
// Selects oversampling by 8 instead of 16, which also changes how the divider is laid out in BRR,
// so the two must be set to match.
constexpr uint32_t USART_CR1_OVER8 = USART_CR1_OVER8_Msk;
constexpr uint32_t USART_CR1_M1_Pos = 28U;
constexpr uint32_t USART_CR1_M1_Msk = 0x1U << USART_CR1_M1_Pos;
constexpr uint32_t USART_CR1_M1 = USART_CR1_M1_Msk;
constexpr uint32_t USART_CR1_FIFOEN_Pos = 29U;
constexpr uint32_t USART_CR1_FIFOEN_Msk = 0x1U << USART_CR1_FIFOEN_Pos;
constexpr uint32_t USART_CR1_FIFOEN = USART_CR1_FIFOEN_Msk;

// CR2
constexpr uint32_t USART_CR2_STOP_Pos = 12U;
// A two-bit field, 0x3 << 12 = 0x3000. Clear the whole mask before setting a new value, or bits of
// the old one remain.
constexpr uint32_t USART_CR2_STOP_Msk = 0x3U << USART_CR2_STOP_Pos;
constexpr uint32_t USART_CR2_STOP = USART_CR2_STOP_Msk;
// The suffixes _0 and _1 number the bits of the field, not its values: STOP_1 is 0x2000, the field
// value 2.
constexpr uint32_t USART_CR2_STOP_0 = 0x1U << USART_CR2_STOP_Pos;
constexpr uint32_t USART_CR2_STOP_1 = 0x2U << USART_CR2_STOP_Pos;

// CR3
constexpr uint32_t USART_CR3_RTSE_Pos = 8U;
constexpr uint32_t USART_CR3_RTSE_Msk = 0x1U << USART_CR3_RTSE_Pos;
constexpr uint32_t USART_CR3_RTSE = USART_CR3_RTSE_Msk;
constexpr uint32_t USART_CR3_CTSE_Pos = 9U;
constexpr uint32_t USART_CR3_CTSE_Msk = 0x1U << USART_CR3_CTSE_Pos;
constexpr uint32_t USART_CR3_CTSE = USART_CR3_CTSE_Msk;
constexpr uint32_t USART_CR3_ONEBIT_Pos = 11U;
constexpr uint32_t USART_CR3_ONEBIT_Msk = 0x1U << USART_CR3_ONEBIT_Pos;
constexpr uint32_t USART_CR3_ONEBIT = USART_CR3_ONEBIT_Msk;
constexpr uint32_t USART_CR3_RXFTCFG_Pos = 25U;
// Three bits from bit 25 up, 0x7 << 25 = 0x0E000000, the receive FIFO's threshold; it has a
// meaning only with FIFOEN set.
constexpr uint32_t USART_CR3_RXFTCFG_Msk = 0x7U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t USART_CR3_RXFTCFG = USART_CR3_RXFTCFG_Msk;
constexpr uint32_t USART_CR3_RXFTCFG_0 = 0x1U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t USART_CR3_RXFTCFG_1 = 0x2U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t USART_CR3_RXFTCFG_2 = 0x4U << USART_CR3_RXFTCFG_Pos;
constexpr uint32_t USART_CR3_TXFTCFG_Pos = 29U;
// This field ends at bit 31: 0x7 << 29 = 0xE0000000. The unsigned literal keeps the shift within
// the type's range, where a signed one would not fit.
constexpr uint32_t USART_CR3_TXFTCFG_Msk = 0x7U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t USART_CR3_TXFTCFG = USART_CR3_TXFTCFG_Msk;
constexpr uint32_t USART_CR3_TXFTCFG_0 = 0x1U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t USART_CR3_TXFTCFG_1 = 0x2U << USART_CR3_TXFTCFG_Pos;
constexpr uint32_t USART_CR3_TXFTCFG_2 = 0x4U << USART_CR3_TXFTCFG_Pos;

// ISR (RXNE_RXFNE and TXE_TXFNF are RXNE and TXE while the FIFO is off)
constexpr uint32_t USART_ISR_PE_Pos = 0U;
constexpr uint32_t USART_ISR_PE_Msk = 0x1U << USART_ISR_PE_Pos;
constexpr uint32_t USART_ISR_PE = USART_ISR_PE_Msk;
constexpr uint32_t USART_ISR_FE_Pos = 1U;
constexpr uint32_t USART_ISR_FE_Msk = 0x1U << USART_ISR_FE_Pos;
constexpr uint32_t USART_ISR_FE = USART_ISR_FE_Msk;
constexpr uint32_t USART_ISR_NE_Pos = 2U;
constexpr uint32_t USART_ISR_NE_Msk = 0x1U << USART_ISR_NE_Pos;
constexpr uint32_t USART_ISR_NE = USART_ISR_NE_Msk;
constexpr uint32_t USART_ISR_ORE_Pos = 3U;
constexpr uint32_t USART_ISR_ORE_Msk = 0x1U << USART_ISR_ORE_Pos;
// An overrun means a received byte was lost because the earlier data had not been read in time;
// the flag stays until ORECF is written.
constexpr uint32_t USART_ISR_ORE = USART_ISR_ORE_Msk;
constexpr uint32_t USART_ISR_IDLE_Pos = 4U;
constexpr uint32_t USART_ISR_IDLE_Msk = 0x1U << USART_ISR_IDLE_Pos;
constexpr uint32_t USART_ISR_IDLE = USART_ISR_IDLE_Msk;
constexpr uint32_t USART_ISR_RXNE_RXFNE_Pos = 5U;
constexpr uint32_t USART_ISR_RXNE_RXFNE_Msk = 0x1U << USART_ISR_RXNE_RXFNE_Pos;
// It has no clear bit in ICR: reading RDR takes the data and so clears it.
constexpr uint32_t USART_ISR_RXNE_RXFNE = USART_ISR_RXNE_RXFNE_Msk;
constexpr uint32_t USART_ISR_TC_Pos = 6U;
constexpr uint32_t USART_ISR_TC_Msk = 0x1U << USART_ISR_TC_Pos;
// Set once the last frame has left the shift register, whereas TXE_TXFNF only says that TDR can
// take another byte. Wait for this one before switching the transmitter off.
constexpr uint32_t USART_ISR_TC = USART_ISR_TC_Msk;
constexpr uint32_t USART_ISR_TXE_TXFNF_Pos = 7U;
constexpr uint32_t USART_ISR_TXE_TXFNF_Msk = 0x1U << USART_ISR_TXE_TXFNF_Pos;
constexpr uint32_t USART_ISR_TXE_TXFNF = USART_ISR_TXE_TXFNF_Msk;
constexpr uint32_t USART_ISR_TEACK_Pos = 21U;
constexpr uint32_t USART_ISR_TEACK_Msk = 0x1U << USART_ISR_TEACK_Pos;
// TEACK and REACK show that the hardware has taken over TE and RE, which happens some time after
// the write to CR1.
constexpr uint32_t USART_ISR_TEACK = USART_ISR_TEACK_Msk;
constexpr uint32_t USART_ISR_REACK_Pos = 22U;
constexpr uint32_t USART_ISR_REACK_Msk = 0x1U << USART_ISR_REACK_Pos;
constexpr uint32_t USART_ISR_REACK = USART_ISR_REACK_Msk;

// ICR (writing 1 clears the flag of the same name in ISR)
constexpr uint32_t USART_ICR_PECF_Pos = 0U;
// The clear bits sit at the positions of their flags in ISR, so PE, FE, NE and ORE clear together
// with 0xF. Zeros have no effect, so a plain store is enough and no read is needed first.
constexpr uint32_t USART_ICR_PECF_Msk = 0x1U << USART_ICR_PECF_Pos;
constexpr uint32_t USART_ICR_PECF = USART_ICR_PECF_Msk;
constexpr uint32_t USART_ICR_FECF_Pos = 1U;
constexpr uint32_t USART_ICR_FECF_Msk = 0x1U << USART_ICR_FECF_Pos;
constexpr uint32_t USART_ICR_FECF = USART_ICR_FECF_Msk;
constexpr uint32_t USART_ICR_NECF_Pos = 2U;
constexpr uint32_t USART_ICR_NECF_Msk = 0x1U << USART_ICR_NECF_Pos;
constexpr uint32_t USART_ICR_NECF = USART_ICR_NECF_Msk;
constexpr uint32_t USART_ICR_ORECF_Pos = 3U;
constexpr uint32_t USART_ICR_ORECF_Msk = 0x1U << USART_ICR_ORECF_Pos;
constexpr uint32_t USART_ICR_ORECF = USART_ICR_ORECF_Msk;
constexpr uint32_t USART_ICR_TCCF_Pos = 6U;
constexpr uint32_t USART_ICR_TCCF_Msk = 0x1U << USART_ICR_TCCF_Pos;
constexpr uint32_t USART_ICR_TCCF = USART_ICR_TCCF_Msk;

// PRESC
constexpr uint32_t USART_PRESC_PRESCALER_Pos = 0U;
// Four bits, mask 0xF, holding a code for the clock divider and not the divider itself.
constexpr uint32_t USART_PRESC_PRESCALER_Msk = 0xFU << USART_PRESC_PRESCALER_Pos;
constexpr uint32_t USART_PRESC_PRESCALER = USART_PRESC_PRESCALER_Msk;
constexpr uint32_t USART_PRESC_PRESCALER_0 = 0x1U << USART_PRESC_PRESCALER_Pos;
constexpr uint32_t USART_PRESC_PRESCALER_1 = 0x2U << USART_PRESC_PRESCALER_Pos;
constexpr uint32_t USART_PRESC_PRESCALER_2 = 0x4U << USART_PRESC_PRESCALER_Pos;
constexpr uint32_t USART_PRESC_PRESCALER_3 = 0x8U << USART_PRESC_PRESCALER_Pos;
