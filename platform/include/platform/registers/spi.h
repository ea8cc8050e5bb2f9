// SPI1, the angle-sensor link: register block, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// DR packs frames by the size of the access: an 8-bit frame is written and read with a
// byte access (Reg_Write8/Reg_Read8 of reg.h); a wider access moves two frames at once.
struct SPI_TypeDef {
    // Field order is the hardware layout: each member takes one 32-bit word, so a member added,
    // dropped or reordered here moves every later register to a wrong address.
    reg32_t CR1;  // 0x00
    reg32_t CR2;  // 0x04
    reg32_t SR;   // 0x08
    // A write pushes into the transmit FIFO and a read pops the receive FIFO, so even a debugger's
    // read of this word consumes a received frame.
    reg32_t DR;   // 0x0C
};

// The offset checks turn a layout mistake into a compile error. A word inserted before SR, for
// instance, would put it at 0x0C and stop the build at the third check.
static_assert(offsetof(SPI_TypeDef, CR1) == 0x00);
static_assert(offsetof(SPI_TypeDef, CR2) == 0x04);
static_assert(offsetof(SPI_TypeDef, SR) == 0x08);
static_assert(offsetof(SPI_TypeDef, DR) == 0x0C);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern SPI_TypeDef spi1;
}
// Leading colons resolve the name from the global namespace wherever the macro expands, and both
// branches yield an SPI_TypeDef pointer, so driver code is the same for simulator and target.
#define SPI1 (&::sim::blocks::spi1)
#else
// An integer-to-pointer cast is not a constant expression, so this cannot initialise a constexpr
// pointer; a macro makes the cast at each use instead.
#define SPI1 (reinterpret_cast<SPI_TypeDef*>(SPI1_BASE))
#endif

// CR1
constexpr uint32_t SPI_CR1_CPHA_Pos = 0U;
// Throughout, _Pos is a field's lowest bit number, _Msk the field in place, and the bare name an
// alias of the mask. Shift a value by _Pos to write it; clear with the mask first.
constexpr uint32_t SPI_CR1_CPHA_Msk = 0x1U << SPI_CR1_CPHA_Pos;
constexpr uint32_t SPI_CR1_CPHA = SPI_CR1_CPHA_Msk;
// CPOL sets the idle clock level and CPHA the sampling edge; both set give 0x3, SPI mode 3. Change
// them while the peripheral is disabled.
constexpr uint32_t SPI_CR1_CPOL_Pos = 1U;
constexpr uint32_t SPI_CR1_CPOL_Msk = 0x1U << SPI_CR1_CPOL_Pos;
constexpr uint32_t SPI_CR1_CPOL = SPI_CR1_CPOL_Msk;
constexpr uint32_t SPI_CR1_MSTR_Pos = 2U;
constexpr uint32_t SPI_CR1_MSTR_Msk = 0x1U << SPI_CR1_MSTR_Pos;
constexpr uint32_t SPI_CR1_MSTR = SPI_CR1_MSTR_Msk;
constexpr uint32_t SPI_CR1_BR_Pos = 3U;
// The clock divider is 2 to the power BR + 1. BR_2 | BR_0 is 0x28, field value 5, which divides
// the peripheral clock by 64.
constexpr uint32_t SPI_CR1_BR_Msk = 0x7U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_CR1_BR = SPI_CR1_BR_Msk;
constexpr uint32_t SPI_CR1_BR_0 = 0x1U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_CR1_BR_1 = 0x2U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_CR1_BR_2 = 0x4U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_CR1_SPE_Pos = 6U;
constexpr uint32_t SPI_CR1_SPE_Msk = 0x1U << SPI_CR1_SPE_Pos;
constexpr uint32_t SPI_CR1_SPE = SPI_CR1_SPE_Msk;
constexpr uint32_t SPI_CR1_LSBFIRST_Pos = 7U;
constexpr uint32_t SPI_CR1_LSBFIRST_Msk = 0x1U << SPI_CR1_LSBFIRST_Pos;
constexpr uint32_t SPI_CR1_LSBFIRST = SPI_CR1_LSBFIRST_Msk;
// SSI stands in for the select pin when SSM is set. A master needs it at 1, as a low level counts
// as a mode fault and clears MSTR and SPE.
constexpr uint32_t SPI_CR1_SSI_Pos = 8U;
constexpr uint32_t SPI_CR1_SSI_Msk = 0x1U << SPI_CR1_SSI_Pos;
constexpr uint32_t SPI_CR1_SSI = SPI_CR1_SSI_Msk;
constexpr uint32_t SPI_CR1_SSM_Pos = 9U;
constexpr uint32_t SPI_CR1_SSM_Msk = 0x1U << SPI_CR1_SSM_Pos;
constexpr uint32_t SPI_CR1_SSM = SPI_CR1_SSM_Msk;
constexpr uint32_t SPI_CR1_RXONLY_Pos = 10U;
constexpr uint32_t SPI_CR1_RXONLY_Msk = 0x1U << SPI_CR1_RXONLY_Pos;
constexpr uint32_t SPI_CR1_RXONLY = SPI_CR1_RXONLY_Msk;
constexpr uint32_t SPI_CR1_CRCL_Pos = 11U;
constexpr uint32_t SPI_CR1_CRCL_Msk = 0x1U << SPI_CR1_CRCL_Pos;
constexpr uint32_t SPI_CR1_CRCL = SPI_CR1_CRCL_Msk;
constexpr uint32_t SPI_CR1_CRCNEXT_Pos = 12U;
constexpr uint32_t SPI_CR1_CRCNEXT_Msk = 0x1U << SPI_CR1_CRCNEXT_Pos;
constexpr uint32_t SPI_CR1_CRCNEXT = SPI_CR1_CRCNEXT_Msk;
constexpr uint32_t SPI_CR1_CRCEN_Pos = 13U;
constexpr uint32_t SPI_CR1_CRCEN_Msk = 0x1U << SPI_CR1_CRCEN_Pos;
constexpr uint32_t SPI_CR1_CRCEN = SPI_CR1_CRCEN_Msk;
constexpr uint32_t SPI_CR1_BIDIOE_Pos = 14U;
constexpr uint32_t SPI_CR1_BIDIOE_Msk = 0x1U << SPI_CR1_BIDIOE_Pos;
constexpr uint32_t SPI_CR1_BIDIOE = SPI_CR1_BIDIOE_Msk;
constexpr uint32_t SPI_CR1_BIDIMODE_Pos = 15U;
constexpr uint32_t SPI_CR1_BIDIMODE_Msk = 0x1U << SPI_CR1_BIDIMODE_Pos;
constexpr uint32_t SPI_CR1_BIDIMODE = SPI_CR1_BIDIMODE_Msk;

// CR2
constexpr uint32_t SPI_CR2_RXDMAEN_Pos = 0U;
constexpr uint32_t SPI_CR2_RXDMAEN_Msk = 0x1U << SPI_CR2_RXDMAEN_Pos;
constexpr uint32_t SPI_CR2_RXDMAEN = SPI_CR2_RXDMAEN_Msk;
constexpr uint32_t SPI_CR2_TXDMAEN_Pos = 1U;
constexpr uint32_t SPI_CR2_TXDMAEN_Msk = 0x1U << SPI_CR2_TXDMAEN_Pos;
constexpr uint32_t SPI_CR2_TXDMAEN = SPI_CR2_TXDMAEN_Msk;
constexpr uint32_t SPI_CR2_SSOE_Pos = 2U;
constexpr uint32_t SPI_CR2_SSOE_Msk = 0x1U << SPI_CR2_SSOE_Pos;
constexpr uint32_t SPI_CR2_SSOE = SPI_CR2_SSOE_Msk;
constexpr uint32_t SPI_CR2_NSSP_Pos = 3U;
constexpr uint32_t SPI_CR2_NSSP_Msk = 0x1U << SPI_CR2_NSSP_Pos;
constexpr uint32_t SPI_CR2_NSSP = SPI_CR2_NSSP_Msk;
constexpr uint32_t SPI_CR2_FRF_Pos = 4U;
constexpr uint32_t SPI_CR2_FRF_Msk = 0x1U << SPI_CR2_FRF_Pos;
constexpr uint32_t SPI_CR2_FRF = SPI_CR2_FRF_Msk;
constexpr uint32_t SPI_CR2_ERRIE_Pos = 5U;
constexpr uint32_t SPI_CR2_ERRIE_Msk = 0x1U << SPI_CR2_ERRIE_Pos;
constexpr uint32_t SPI_CR2_ERRIE = SPI_CR2_ERRIE_Msk;
constexpr uint32_t SPI_CR2_RXNEIE_Pos = 6U;
constexpr uint32_t SPI_CR2_RXNEIE_Msk = 0x1U << SPI_CR2_RXNEIE_Pos;
constexpr uint32_t SPI_CR2_RXNEIE = SPI_CR2_RXNEIE_Msk;
constexpr uint32_t SPI_CR2_TXEIE_Pos = 7U;
constexpr uint32_t SPI_CR2_TXEIE_Msk = 0x1U << SPI_CR2_TXEIE_Pos;
constexpr uint32_t SPI_CR2_TXEIE = SPI_CR2_TXEIE_Msk;
constexpr uint32_t SPI_CR2_DS_Pos = 8U;
// The field holds the frame length minus one: 8 bits is 7, or 0x700, and 16 bits is 0xF00.
// Hardware turns values below 3 into 8-bit frames.
constexpr uint32_t SPI_CR2_DS_Msk = 0xFU << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_CR2_DS = SPI_CR2_DS_Msk;
constexpr uint32_t SPI_CR2_DS_0 = 0x1U << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_CR2_DS_1 = 0x2U << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_CR2_DS_2 = 0x4U << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_CR2_DS_3 = 0x8U << SPI_CR2_DS_Pos;
// Makes RXNE rise at one byte in the receive FIFO instead of two. Without it, a lone 8-bit frame
// never raises RXNE and a polling loop would hang.
constexpr uint32_t SPI_CR2_FRXTH_Pos = 12U;
constexpr uint32_t SPI_CR2_FRXTH_Msk = 0x1U << SPI_CR2_FRXTH_Pos;
constexpr uint32_t SPI_CR2_FRXTH = SPI_CR2_FRXTH_Msk;
constexpr uint32_t SPI_CR2_LDMA_RX_Pos = 13U;
constexpr uint32_t SPI_CR2_LDMA_RX_Msk = 0x1U << SPI_CR2_LDMA_RX_Pos;
constexpr uint32_t SPI_CR2_LDMA_RX = SPI_CR2_LDMA_RX_Msk;
constexpr uint32_t SPI_CR2_LDMA_TX_Pos = 14U;
constexpr uint32_t SPI_CR2_LDMA_TX_Msk = 0x1U << SPI_CR2_LDMA_TX_Pos;
constexpr uint32_t SPI_CR2_LDMA_TX = SPI_CR2_LDMA_TX_Msk;

// SR
constexpr uint32_t SPI_SR_RXNE_Pos = 0U;
constexpr uint32_t SPI_SR_RXNE_Msk = 0x1U << SPI_SR_RXNE_Pos;
constexpr uint32_t SPI_SR_RXNE = SPI_SR_RXNE_Msk;
// TXE says the transmit FIFO has room, not that the last bit has left the pin; FTLVL and BSY tell
// that.
constexpr uint32_t SPI_SR_TXE_Pos = 1U;
constexpr uint32_t SPI_SR_TXE_Msk = 0x1U << SPI_SR_TXE_Pos;
constexpr uint32_t SPI_SR_TXE = SPI_SR_TXE_Msk;
constexpr uint32_t SPI_SR_CRCERR_Pos = 4U;
constexpr uint32_t SPI_SR_CRCERR_Msk = 0x1U << SPI_SR_CRCERR_Pos;
constexpr uint32_t SPI_SR_CRCERR = SPI_SR_CRCERR_Msk;
constexpr uint32_t SPI_SR_MODF_Pos = 5U;
constexpr uint32_t SPI_SR_MODF_Msk = 0x1U << SPI_SR_MODF_Pos;
constexpr uint32_t SPI_SR_MODF = SPI_SR_MODF_Msk;
// Set when a frame arrives with the receive FIFO full; that frame is lost. Reading DR and then SR
// clears it.
constexpr uint32_t SPI_SR_OVR_Pos = 6U;
constexpr uint32_t SPI_SR_OVR_Msk = 0x1U << SPI_SR_OVR_Pos;
constexpr uint32_t SPI_SR_OVR = SPI_SR_OVR_Msk;
// Before raising chip select, wait for FTLVL to reach 0 and then for BSY to clear, or the last
// frame may be cut off.
constexpr uint32_t SPI_SR_BSY_Pos = 7U;
constexpr uint32_t SPI_SR_BSY_Msk = 0x1U << SPI_SR_BSY_Pos;
constexpr uint32_t SPI_SR_BSY = SPI_SR_BSY_Msk;
constexpr uint32_t SPI_SR_FRE_Pos = 8U;
constexpr uint32_t SPI_SR_FRE_Msk = 0x1U << SPI_SR_FRE_Pos;
constexpr uint32_t SPI_SR_FRE = SPI_SR_FRE_Msk;
constexpr uint32_t SPI_SR_FRLVL_Pos = 9U;
// Fill level from 0 (empty) to 3 (full), not a frame count. Draining until it reads 0 removes
// stale bytes before a new transfer.
constexpr uint32_t SPI_SR_FRLVL_Msk = 0x3U << SPI_SR_FRLVL_Pos;
constexpr uint32_t SPI_SR_FRLVL = SPI_SR_FRLVL_Msk;
constexpr uint32_t SPI_SR_FRLVL_0 = 0x1U << SPI_SR_FRLVL_Pos;
constexpr uint32_t SPI_SR_FRLVL_1 = 0x2U << SPI_SR_FRLVL_Pos;
constexpr uint32_t SPI_SR_FTLVL_Pos = 11U;
constexpr uint32_t SPI_SR_FTLVL_Msk = 0x3U << SPI_SR_FTLVL_Pos;
constexpr uint32_t SPI_SR_FTLVL = SPI_SR_FTLVL_Msk;
constexpr uint32_t SPI_SR_FTLVL_0 = 0x1U << SPI_SR_FTLVL_Pos;
constexpr uint32_t SPI_SR_FTLVL_1 = 0x2U << SPI_SR_FTLVL_Pos;
