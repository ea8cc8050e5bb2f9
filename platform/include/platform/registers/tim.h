// TIM1, the advanced-control timer: register block, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// Lays the timer's registers over its bus address, so that TIM1->NAME reaches the right word, and
// names the bits to write there. The offset checks hold the layout in place, and TIM1 points
// either to the simulator's object or to the hardware block. Constants come in threes: the lowest
// bit number, the mask in place and an alias of the mask, with numbered single bits for wider
// fields. Fields split over distant bits need care, as shifting a value by their position reaches
// just the low part. Set up the time base, channels and break protection before enabling the
// counter and, last, the outputs.
struct TIM_TypeDef {
    reg32_t CR1;              // 0x00
    reg32_t CR2;              // 0x04
    reg32_t SMCR;             // 0x08
    reg32_t DIER;             // 0x0C
    reg32_t SR;               // 0x10
    // Bits written as 1 here trigger an event and clear themselves, so use a plain store; there is
    // no state to preserve.
    reg32_t EGR;              // 0x14
    reg32_t CCMR1;            // 0x18
    reg32_t CCMR2;            // 0x1C
    reg32_t CCER;             // 0x20
    // With UIFREMAP set, bit 31 of this word carries a copy of the update flag, so mask it off
    // before using the count as a number.
    reg32_t CNT;              // 0x24
    // Divides the timer clock by PSC + 1, so 0 means undivided. A new value waits in a buffer
    // until the next update event.
    reg32_t PSC;              // 0x28
    // In edge-aligned mode a period is ARR + 1 ticks, so 999 gives 1000. In centre-aligned mode
    // the counter goes up and back down, so a period is 2 * ARR ticks, here 1998.
    reg32_t ARR;              // 0x2C
    // An update event comes once every RCR + 1 counter overflows or underflows. Centre-aligned
    // counting has one of each per period, so RCR = 1 gives a single update per PWM period.
    reg32_t RCR;              // 0x30
    reg32_t CCR1;             // 0x34
    reg32_t CCR2;             // 0x38
    reg32_t CCR3;             // 0x3C
    reg32_t CCR4;             // 0x40
    // BDTR splits the compare registers: CCR1 to CCR4 are adjacent, but indexing one step past
    // CCR4 lands here, on the output enable and dead time, and not on CCR5.
    reg32_t BDTR;             // 0x44
    // The top three bits are not part of the compare value: they combine channel 5 with channels 1
    // to 3, so a plain store of a duty value clears them.
    reg32_t CCR5;             // 0x48
    reg32_t CCR6;             // 0x4C
    reg32_t CCMR3;            // 0x50
    reg32_t DTR2;             // 0x54
    reg32_t ECR;              // 0x58
    reg32_t TISEL;            // 0x5C
    reg32_t AF1;              // 0x60
    reg32_t AF2;              // 0x64
    // Fills the gap up to DCR: (0x3DC - 0x68) / 4 = 221 words. A register added after AF2 must
    // take its words out of this array.
    uint32_t RESERVED0[221];  // 0x68..0x3D8: no register the firmware may rely on
    reg32_t DCR;              // 0x3DC
    reg32_t DMAR;             // 0x3E0
};

static_assert(offsetof(TIM_TypeDef, CR1) == 0x00);
static_assert(offsetof(TIM_TypeDef, CR2) == 0x04);
static_assert(offsetof(TIM_TypeDef, SMCR) == 0x08);
static_assert(offsetof(TIM_TypeDef, DIER) == 0x0C);
static_assert(offsetof(TIM_TypeDef, SR) == 0x10);
static_assert(offsetof(TIM_TypeDef, EGR) == 0x14);
static_assert(offsetof(TIM_TypeDef, CCMR1) == 0x18);
static_assert(offsetof(TIM_TypeDef, CCMR2) == 0x1C);
static_assert(offsetof(TIM_TypeDef, CCER) == 0x20);
static_assert(offsetof(TIM_TypeDef, CNT) == 0x24);
static_assert(offsetof(TIM_TypeDef, PSC) == 0x28);
static_assert(offsetof(TIM_TypeDef, ARR) == 0x2C);
static_assert(offsetof(TIM_TypeDef, RCR) == 0x30);
static_assert(offsetof(TIM_TypeDef, CCR1) == 0x34);
static_assert(offsetof(TIM_TypeDef, CCR2) == 0x38);
static_assert(offsetof(TIM_TypeDef, CCR3) == 0x3C);
static_assert(offsetof(TIM_TypeDef, CCR4) == 0x40);
// Dead time and the output enable live at this offset, so a shift here would send protection
// settings to a compare register.
static_assert(offsetof(TIM_TypeDef, BDTR) == 0x44);
static_assert(offsetof(TIM_TypeDef, CCR5) == 0x48);
static_assert(offsetof(TIM_TypeDef, CCR6) == 0x4C);
static_assert(offsetof(TIM_TypeDef, CCMR3) == 0x50);
static_assert(offsetof(TIM_TypeDef, DTR2) == 0x54);
static_assert(offsetof(TIM_TypeDef, ECR) == 0x58);
static_assert(offsetof(TIM_TypeDef, TISEL) == 0x5C);
static_assert(offsetof(TIM_TypeDef, AF1) == 0x60);
static_assert(offsetof(TIM_TypeDef, AF2) == 0x64);
// This check guards the length of RESERVED0: 220 words there would put DCR at 0x3D8 and fail the
// build.
static_assert(offsetof(TIM_TypeDef, DCR) == 0x3DC);
static_assert(offsetof(TIM_TypeDef, DMAR) == 0x3E0);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
// Declares the object without storage; the simulator build must define it exactly once, or linking
// fails.
extern TIM_TypeDef tim1;
}
#define TIM1 (&::sim::blocks::tim1)
#else
// The cast gives the same pointer type as the simulator branch, so code using TIM1-> compiles
// unchanged for both.
#define TIM1 (reinterpret_cast<TIM_TypeDef*>(TIM1_BASE))
#endif

// CR1
constexpr uint32_t TIM_CR1_CEN_Pos = 0U;
// Starts the counter. Prescaler, reload and alignment should be in place first; an update event
// forced through EGR loads the buffered ones before the first period.
constexpr uint32_t TIM_CR1_CEN_Msk = 0x1U << TIM_CR1_CEN_Pos;
constexpr uint32_t TIM_CR1_CEN = TIM_CR1_CEN_Msk;
// Blocks update events while set, so several preloaded registers can be written and then take
// effect together once it is cleared.
constexpr uint32_t TIM_CR1_UDIS_Pos = 1U;
constexpr uint32_t TIM_CR1_UDIS_Msk = 0x1U << TIM_CR1_UDIS_Pos;
constexpr uint32_t TIM_CR1_UDIS = TIM_CR1_UDIS_Msk;
// With URS set, a software update through TIM_EGR_UG still reloads the registers but does not
// raise UIF, so initialisation does not cause a false update interrupt.
constexpr uint32_t TIM_CR1_URS_Pos = 2U;
constexpr uint32_t TIM_CR1_URS_Msk = 0x1U << TIM_CR1_URS_Pos;
constexpr uint32_t TIM_CR1_URS = TIM_CR1_URS_Msk;
constexpr uint32_t TIM_CR1_OPM_Pos = 3U;
constexpr uint32_t TIM_CR1_OPM_Msk = 0x1U << TIM_CR1_OPM_Pos;
constexpr uint32_t TIM_CR1_OPM = TIM_CR1_OPM_Msk;
// Reads as the current counting direction in centre-aligned mode, where hardware drives it and
// software cannot write it.
constexpr uint32_t TIM_CR1_DIR_Pos = 4U;
constexpr uint32_t TIM_CR1_DIR_Msk = 0x1U << TIM_CR1_DIR_Pos;
constexpr uint32_t TIM_CR1_DIR = TIM_CR1_DIR_Msk;
constexpr uint32_t TIM_CR1_CMS_Pos = 5U;
// 0 is edge-aligned; 1, 2 and 3 are centre-aligned and differ in when compare flags are set:
// counting down, counting up or both. Do not switch from edge to centre alignment while the
// counter runs.
constexpr uint32_t TIM_CR1_CMS_Msk = 0x3U << TIM_CR1_CMS_Pos;
constexpr uint32_t TIM_CR1_CMS = TIM_CR1_CMS_Msk;
constexpr uint32_t TIM_CR1_CMS_0 = 0x1U << TIM_CR1_CMS_Pos;
constexpr uint32_t TIM_CR1_CMS_1 = 0x2U << TIM_CR1_CMS_Pos;
// Buffers ARR until the next update event. Without it, a lower ARR written mid-period can fall
// below the current count, and the counter misses its turning point.
constexpr uint32_t TIM_CR1_ARPE_Pos = 7U;
constexpr uint32_t TIM_CR1_ARPE_Msk = 0x1U << TIM_CR1_ARPE_Pos;
constexpr uint32_t TIM_CR1_ARPE = TIM_CR1_ARPE_Msk;
// Divides the clock used for dead time and input filters by 1, 2 or 4, and leaves the counter's
// speed alone. Changing it rescales the dead time that a given DTG value produces.
constexpr uint32_t TIM_CR1_CKD_Pos = 8U;
constexpr uint32_t TIM_CR1_CKD_Msk = 0x3U << TIM_CR1_CKD_Pos;
constexpr uint32_t TIM_CR1_CKD = TIM_CR1_CKD_Msk;
constexpr uint32_t TIM_CR1_CKD_0 = 0x1U << TIM_CR1_CKD_Pos;
constexpr uint32_t TIM_CR1_CKD_1 = 0x2U << TIM_CR1_CKD_Pos;
constexpr uint32_t TIM_CR1_UIFREMAP_Pos = 11U;
constexpr uint32_t TIM_CR1_UIFREMAP_Msk = 0x1U << TIM_CR1_UIFREMAP_Pos;
constexpr uint32_t TIM_CR1_UIFREMAP = TIM_CR1_UIFREMAP_Msk;
// Dithering turns the low four bits of ARR and the compare registers into a fraction, so code that
// writes plain tick counts would be off by a factor of 16.
constexpr uint32_t TIM_CR1_DITHEN_Pos = 12U;
constexpr uint32_t TIM_CR1_DITHEN_Msk = 0x1U << TIM_CR1_DITHEN_Pos;
constexpr uint32_t TIM_CR1_DITHEN = TIM_CR1_DITHEN_Msk;

// CR2. MMS is four bits wide and split: MMS[2:0] at bits 6:4, MMS[3] at bit 25.
constexpr uint32_t TIM_CR2_CCPC_Pos = 0U;
// Buffers the channel enable, polarity and mode bits until a commutation event, so that several
// channels can switch state at the same instant.
constexpr uint32_t TIM_CR2_CCPC_Msk = 0x1U << TIM_CR2_CCPC_Pos;
constexpr uint32_t TIM_CR2_CCPC = TIM_CR2_CCPC_Msk;
constexpr uint32_t TIM_CR2_CCUS_Pos = 2U;
constexpr uint32_t TIM_CR2_CCUS_Msk = 0x1U << TIM_CR2_CCUS_Pos;
constexpr uint32_t TIM_CR2_CCUS = TIM_CR2_CCUS_Msk;
constexpr uint32_t TIM_CR2_CCDS_Pos = 3U;
constexpr uint32_t TIM_CR2_CCDS_Msk = 0x1U << TIM_CR2_CCDS_Pos;
constexpr uint32_t TIM_CR2_CCDS = TIM_CR2_CCDS_Msk;
constexpr uint32_t TIM_CR2_MMS_Pos = 4U;
// The mask is 0x02000070. Clear the field with it and not with 0x7 << 4, or a set MMS[3] stays
// behind and selects another trigger.
constexpr uint32_t TIM_CR2_MMS_Msk = (0x7U << TIM_CR2_MMS_Pos) | (0x1U << 25U);
constexpr uint32_t TIM_CR2_MMS = TIM_CR2_MMS_Msk;
constexpr uint32_t TIM_CR2_MMS_0 = 0x1U << TIM_CR2_MMS_Pos;
constexpr uint32_t TIM_CR2_MMS_1 = 0x2U << TIM_CR2_MMS_Pos;
constexpr uint32_t TIM_CR2_MMS_2 = 0x4U << TIM_CR2_MMS_Pos;
// Values of 8 and above need this bit by name: 8 << TIM_CR2_MMS_Pos is 0x80, which is TI1S and not
// MMS[3].
constexpr uint32_t TIM_CR2_MMS_3 = 0x1U << 25U;
constexpr uint32_t TIM_CR2_TI1S_Pos = 7U;
constexpr uint32_t TIM_CR2_TI1S_Msk = 0x1U << TIM_CR2_TI1S_Pos;
constexpr uint32_t TIM_CR2_TI1S = TIM_CR2_TI1S_Msk;
// Level the output takes when MOE is clear and idle outputs are driven. For a power stage it has
// to be the level that turns the switch off. A LOCK level of 1 or more freezes it.
constexpr uint32_t TIM_CR2_OIS1_Pos = 8U;
constexpr uint32_t TIM_CR2_OIS1_Msk = 0x1U << TIM_CR2_OIS1_Pos;
constexpr uint32_t TIM_CR2_OIS1 = TIM_CR2_OIS1_Msk;
constexpr uint32_t TIM_CR2_OIS1N_Pos = 9U;
constexpr uint32_t TIM_CR2_OIS1N_Msk = 0x1U << TIM_CR2_OIS1N_Pos;
constexpr uint32_t TIM_CR2_OIS1N = TIM_CR2_OIS1N_Msk;
// Channel n has its idle bit at 8 + 2 * (n - 1), with the complementary one just above: 10 and 11
// for channel 2.
constexpr uint32_t TIM_CR2_OIS2_Pos = 10U;
constexpr uint32_t TIM_CR2_OIS2_Msk = 0x1U << TIM_CR2_OIS2_Pos;
constexpr uint32_t TIM_CR2_OIS2 = TIM_CR2_OIS2_Msk;
constexpr uint32_t TIM_CR2_OIS2N_Pos = 11U;
constexpr uint32_t TIM_CR2_OIS2N_Msk = 0x1U << TIM_CR2_OIS2N_Pos;
constexpr uint32_t TIM_CR2_OIS2N = TIM_CR2_OIS2N_Msk;
constexpr uint32_t TIM_CR2_OIS3_Pos = 12U;
constexpr uint32_t TIM_CR2_OIS3_Msk = 0x1U << TIM_CR2_OIS3_Pos;
constexpr uint32_t TIM_CR2_OIS3 = TIM_CR2_OIS3_Msk;
constexpr uint32_t TIM_CR2_OIS3N_Pos = 13U;
constexpr uint32_t TIM_CR2_OIS3N_Msk = 0x1U << TIM_CR2_OIS3N_Pos;
constexpr uint32_t TIM_CR2_OIS3N = TIM_CR2_OIS3N_Msk;
constexpr uint32_t TIM_CR2_OIS4_Pos = 14U;
constexpr uint32_t TIM_CR2_OIS4_Msk = 0x1U << TIM_CR2_OIS4_Pos;
constexpr uint32_t TIM_CR2_OIS4 = TIM_CR2_OIS4_Msk;
constexpr uint32_t TIM_CR2_OIS4N_Pos = 15U;
constexpr uint32_t TIM_CR2_OIS4N_Msk = 0x1U << TIM_CR2_OIS4N_Pos;
constexpr uint32_t TIM_CR2_OIS4N = TIM_CR2_OIS4N_Msk;
// The spacing of two bits goes on for channels 5 and 6, at 16 and 18, but they have no
// complementary output and so no N bit.
constexpr uint32_t TIM_CR2_OIS5_Pos = 16U;
constexpr uint32_t TIM_CR2_OIS5_Msk = 0x1U << TIM_CR2_OIS5_Pos;
constexpr uint32_t TIM_CR2_OIS5 = TIM_CR2_OIS5_Msk;
constexpr uint32_t TIM_CR2_OIS6_Pos = 18U;
constexpr uint32_t TIM_CR2_OIS6_Msk = 0x1U << TIM_CR2_OIS6_Pos;
constexpr uint32_t TIM_CR2_OIS6 = TIM_CR2_OIS6_Msk;
constexpr uint32_t TIM_CR2_MMS2_Pos = 20U;
// Unlike MMS, this four-bit field is in one piece, so any value from 0 to 15 can be shifted by its
// position: 7 becomes 0x00700000.
constexpr uint32_t TIM_CR2_MMS2_Msk = 0xFU << TIM_CR2_MMS2_Pos;
constexpr uint32_t TIM_CR2_MMS2 = TIM_CR2_MMS2_Msk;
constexpr uint32_t TIM_CR2_MMS2_0 = 0x1U << TIM_CR2_MMS2_Pos;
constexpr uint32_t TIM_CR2_MMS2_1 = 0x2U << TIM_CR2_MMS2_Pos;
constexpr uint32_t TIM_CR2_MMS2_2 = 0x4U << TIM_CR2_MMS2_Pos;
constexpr uint32_t TIM_CR2_MMS2_3 = 0x8U << TIM_CR2_MMS2_Pos;

// SR (flags are cleared by writing 0; writing 1 leaves them as they are). Clear one flag
// with a plain store, `SR = TIM_SR_FLAGS & ~flag`: a read-modify-write (`SR &= ~flag`)
// writes 0 for, and so loses, any flag that is set between its read and its write.
// The twenty flags: bits 0..13, 16, 17 and 20..23.
constexpr uint32_t TIM_SR_FLAGS = 0x00F33FFFU;
// To clear the update flag alone, store TIM_SR_FLAGS & ~TIM_SR_UIF, which is 0x00F33FFE: one 0 for
// UIF and a 1 for every other flag.
constexpr uint32_t TIM_SR_UIF_Pos = 0U;
constexpr uint32_t TIM_SR_UIF_Msk = 0x1U << TIM_SR_UIF_Pos;
constexpr uint32_t TIM_SR_UIF = TIM_SR_UIF_Msk;
// For channels 1 to 4 the flag of channel n is bit n. In centre-aligned mode, CMS decides on which
// counting direction it is set.
constexpr uint32_t TIM_SR_CC1IF_Pos = 1U;
constexpr uint32_t TIM_SR_CC1IF_Msk = 0x1U << TIM_SR_CC1IF_Pos;
constexpr uint32_t TIM_SR_CC1IF = TIM_SR_CC1IF_Msk;
constexpr uint32_t TIM_SR_CC2IF_Pos = 2U;
constexpr uint32_t TIM_SR_CC2IF_Msk = 0x1U << TIM_SR_CC2IF_Pos;
constexpr uint32_t TIM_SR_CC2IF = TIM_SR_CC2IF_Msk;
constexpr uint32_t TIM_SR_CC3IF_Pos = 3U;
constexpr uint32_t TIM_SR_CC3IF_Msk = 0x1U << TIM_SR_CC3IF_Pos;
constexpr uint32_t TIM_SR_CC3IF = TIM_SR_CC3IF_Msk;
constexpr uint32_t TIM_SR_CC4IF_Pos = 4U;
constexpr uint32_t TIM_SR_CC4IF_Msk = 0x1U << TIM_SR_CC4IF_Pos;
constexpr uint32_t TIM_SR_CC4IF = TIM_SR_CC4IF_Msk;
constexpr uint32_t TIM_SR_COMIF_Pos = 5U;
constexpr uint32_t TIM_SR_COMIF_Msk = 0x1U << TIM_SR_COMIF_Pos;
constexpr uint32_t TIM_SR_COMIF = TIM_SR_COMIF_Msk;
constexpr uint32_t TIM_SR_TIF_Pos = 6U;
constexpr uint32_t TIM_SR_TIF_Msk = 0x1U << TIM_SR_TIF_Pos;
constexpr uint32_t TIM_SR_TIF = TIM_SR_TIF_Msk;
// Follows the break input's level: clearing it has no lasting effect while the input is still
// active, so the cause must go first.
constexpr uint32_t TIM_SR_BIF_Pos = 7U;
constexpr uint32_t TIM_SR_BIF_Msk = 0x1U << TIM_SR_BIF_Pos;
constexpr uint32_t TIM_SR_BIF = TIM_SR_BIF_Msk;
constexpr uint32_t TIM_SR_B2IF_Pos = 8U;
constexpr uint32_t TIM_SR_B2IF_Msk = 0x1U << TIM_SR_B2IF_Pos;
constexpr uint32_t TIM_SR_B2IF = TIM_SR_B2IF_Msk;
// Raised by the system break, such as a core lockup routed through SYSCFG. It has to be cleared
// before PWM operation can restart.
constexpr uint32_t TIM_SR_SBIF_Pos = 13U;
constexpr uint32_t TIM_SR_SBIF_Msk = 0x1U << TIM_SR_SBIF_Pos;
constexpr uint32_t TIM_SR_SBIF = TIM_SR_SBIF_Msk;
// Channels 5 and 6 leave the bit-n pattern: a computed 1 << 5 would hit COMIF and not this flag.
constexpr uint32_t TIM_SR_CC5IF_Pos = 16U;
constexpr uint32_t TIM_SR_CC5IF_Msk = 0x1U << TIM_SR_CC5IF_Pos;
constexpr uint32_t TIM_SR_CC5IF = TIM_SR_CC5IF_Msk;
// Twelve of the twenty flags have names here; bits 9 to 12 and 20 to 23 do not. Build a clearing
// value from TIM_SR_FLAGS, since OR-ing the named flags would write 0 to those eight and clear
// them.
constexpr uint32_t TIM_SR_CC6IF_Pos = 17U;
constexpr uint32_t TIM_SR_CC6IF_Msk = 0x1U << TIM_SR_CC6IF_Pos;
constexpr uint32_t TIM_SR_CC6IF = TIM_SR_CC6IF_Msk;

// EGR
constexpr uint32_t TIM_EGR_UG_Pos = 0U;
// Forces an update event: the buffered prescaler, reload and compare values load and the counter
// restarts. It also raises UIF unless URS is set, so clear that flag before enabling its
// interrupt.
constexpr uint32_t TIM_EGR_UG_Msk = 0x1U << TIM_EGR_UG_Pos;
constexpr uint32_t TIM_EGR_UG = TIM_EGR_UG_Msk;
// Triggers a break from software: MOE drops and BIF is set, as with a real fault. It is at the
// same bit position as BIF in SR, and B2G matches B2IF.
constexpr uint32_t TIM_EGR_BG_Pos = 7U;
constexpr uint32_t TIM_EGR_BG_Msk = 0x1U << TIM_EGR_BG_Pos;
constexpr uint32_t TIM_EGR_BG = TIM_EGR_BG_Msk;
constexpr uint32_t TIM_EGR_B2G_Pos = 8U;
constexpr uint32_t TIM_EGR_B2G_Msk = 0x1U << TIM_EGR_B2G_Pos;
constexpr uint32_t TIM_EGR_B2G = TIM_EGR_B2G_Msk;

// CCMR1 in output mode. OCxM is four bits wide and split: OC1M[3] at bit 16, OC2M[3] at bit 24.
constexpr uint32_t TIM_CCMR1_CC1S_Pos = 0U;
// 0 makes the channel an output. Any other value makes it an input, and the remaining bits of this
// byte then take their capture meaning, so the OC1 names no longer apply. It can be written only
// while CC1E is clear.
constexpr uint32_t TIM_CCMR1_CC1S_Msk = 0x3U << TIM_CCMR1_CC1S_Pos;
constexpr uint32_t TIM_CCMR1_CC1S = TIM_CCMR1_CC1S_Msk;
constexpr uint32_t TIM_CCMR1_CC1S_0 = 0x1U << TIM_CCMR1_CC1S_Pos;
constexpr uint32_t TIM_CCMR1_CC1S_1 = 0x2U << TIM_CCMR1_CC1S_Pos;
constexpr uint32_t TIM_CCMR1_OC1FE_Pos = 2U;
constexpr uint32_t TIM_CCMR1_OC1FE_Msk = 0x1U << TIM_CCMR1_OC1FE_Pos;
constexpr uint32_t TIM_CCMR1_OC1FE = TIM_CCMR1_OC1FE_Msk;
// Buffers CCR1 until the next update event. Without it a new duty value acts at once and can add
// or drop an edge in the running period.
constexpr uint32_t TIM_CCMR1_OC1PE_Pos = 3U;
constexpr uint32_t TIM_CCMR1_OC1PE_Msk = 0x1U << TIM_CCMR1_OC1PE_Pos;
constexpr uint32_t TIM_CCMR1_OC1PE = TIM_CCMR1_OC1PE_Msk;
constexpr uint32_t TIM_CCMR1_OC1M_Pos = 4U;
// The mask is 0x00010070. PWM mode 1 is value 6, OC1M_2 | OC1M_1 = 0x60, and needs no high bit,
// but clearing must still cover bit 16 or a leftover turns 6 into 14.
constexpr uint32_t TIM_CCMR1_OC1M_Msk = (0x7U << TIM_CCMR1_OC1M_Pos) | (0x1U << 16U);
constexpr uint32_t TIM_CCMR1_OC1M = TIM_CCMR1_OC1M_Msk;
constexpr uint32_t TIM_CCMR1_OC1M_0 = 0x1U << TIM_CCMR1_OC1M_Pos;
constexpr uint32_t TIM_CCMR1_OC1M_1 = 0x2U << TIM_CCMR1_OC1M_Pos;
constexpr uint32_t TIM_CCMR1_OC1M_2 = 0x4U << TIM_CCMR1_OC1M_Pos;
// Stands for 8 in the mode value. Shifting 8 by the field position gives 0x80 instead, which is
// OC1CE.
constexpr uint32_t TIM_CCMR1_OC1M_3 = 0x1U << 16U;
constexpr uint32_t TIM_CCMR1_OC1CE_Pos = 7U;
constexpr uint32_t TIM_CCMR1_OC1CE_Msk = 0x1U << TIM_CCMR1_OC1CE_Pos;
constexpr uint32_t TIM_CCMR1_OC1CE = TIM_CCMR1_OC1CE_Msk;
// Channel 2 repeats channel 1's layout eight bits higher, the split mode bit included, so a
// channel 1 setting shifted left by 8 configures channel 2.
constexpr uint32_t TIM_CCMR1_CC2S_Pos = 8U;
constexpr uint32_t TIM_CCMR1_CC2S_Msk = 0x3U << TIM_CCMR1_CC2S_Pos;
constexpr uint32_t TIM_CCMR1_CC2S = TIM_CCMR1_CC2S_Msk;
constexpr uint32_t TIM_CCMR1_CC2S_0 = 0x1U << TIM_CCMR1_CC2S_Pos;
constexpr uint32_t TIM_CCMR1_CC2S_1 = 0x2U << TIM_CCMR1_CC2S_Pos;
constexpr uint32_t TIM_CCMR1_OC2FE_Pos = 10U;
constexpr uint32_t TIM_CCMR1_OC2FE_Msk = 0x1U << TIM_CCMR1_OC2FE_Pos;
constexpr uint32_t TIM_CCMR1_OC2FE = TIM_CCMR1_OC2FE_Msk;
constexpr uint32_t TIM_CCMR1_OC2PE_Pos = 11U;
constexpr uint32_t TIM_CCMR1_OC2PE_Msk = 0x1U << TIM_CCMR1_OC2PE_Pos;
constexpr uint32_t TIM_CCMR1_OC2PE = TIM_CCMR1_OC2PE_Msk;
constexpr uint32_t TIM_CCMR1_OC2M_Pos = 12U;
// Works out to 0x01007000; PWM mode 1 on this channel is OC2M_2 | OC2M_1 = 0x6000.
constexpr uint32_t TIM_CCMR1_OC2M_Msk = (0x7U << TIM_CCMR1_OC2M_Pos) | (0x1U << 24U);
constexpr uint32_t TIM_CCMR1_OC2M = TIM_CCMR1_OC2M_Msk;
constexpr uint32_t TIM_CCMR1_OC2M_0 = 0x1U << TIM_CCMR1_OC2M_Pos;
constexpr uint32_t TIM_CCMR1_OC2M_1 = 0x2U << TIM_CCMR1_OC2M_Pos;
constexpr uint32_t TIM_CCMR1_OC2M_2 = 0x4U << TIM_CCMR1_OC2M_Pos;
constexpr uint32_t TIM_CCMR1_OC2M_3 = 0x1U << 24U;
constexpr uint32_t TIM_CCMR1_OC2CE_Pos = 15U;
constexpr uint32_t TIM_CCMR1_OC2CE_Msk = 0x1U << TIM_CCMR1_OC2CE_Pos;
constexpr uint32_t TIM_CCMR1_OC2CE = TIM_CCMR1_OC2CE_Msk;

// CCMR2 in output mode, the same layout for channels 3 and 4.
constexpr uint32_t TIM_CCMR2_CC3S_Pos = 0U;
// As on channels 1 and 2, the direction field must be 0 for the output names to hold, and it is
// locked while the channel is enabled in CCER.
constexpr uint32_t TIM_CCMR2_CC3S_Msk = 0x3U << TIM_CCMR2_CC3S_Pos;
constexpr uint32_t TIM_CCMR2_CC3S = TIM_CCMR2_CC3S_Msk;
constexpr uint32_t TIM_CCMR2_CC3S_0 = 0x1U << TIM_CCMR2_CC3S_Pos;
constexpr uint32_t TIM_CCMR2_CC3S_1 = 0x2U << TIM_CCMR2_CC3S_Pos;
constexpr uint32_t TIM_CCMR2_OC3FE_Pos = 2U;
constexpr uint32_t TIM_CCMR2_OC3FE_Msk = 0x1U << TIM_CCMR2_OC3FE_Pos;
constexpr uint32_t TIM_CCMR2_OC3FE = TIM_CCMR2_OC3FE_Msk;
constexpr uint32_t TIM_CCMR2_OC3PE_Pos = 3U;
constexpr uint32_t TIM_CCMR2_OC3PE_Msk = 0x1U << TIM_CCMR2_OC3PE_Pos;
constexpr uint32_t TIM_CCMR2_OC3PE = TIM_CCMR2_OC3PE_Msk;
constexpr uint32_t TIM_CCMR2_OC3M_Pos = 4U;
// Same value as the OC1M mask, 0x00010070, since channel 3 takes the low half of this register as
// channel 1 does in CCMR1.
constexpr uint32_t TIM_CCMR2_OC3M_Msk = (0x7U << TIM_CCMR2_OC3M_Pos) | (0x1U << 16U);
constexpr uint32_t TIM_CCMR2_OC3M = TIM_CCMR2_OC3M_Msk;
constexpr uint32_t TIM_CCMR2_OC3M_0 = 0x1U << TIM_CCMR2_OC3M_Pos;
constexpr uint32_t TIM_CCMR2_OC3M_1 = 0x2U << TIM_CCMR2_OC3M_Pos;
constexpr uint32_t TIM_CCMR2_OC3M_2 = 0x4U << TIM_CCMR2_OC3M_Pos;
constexpr uint32_t TIM_CCMR2_OC3M_3 = 0x1U << 16U;
constexpr uint32_t TIM_CCMR2_OC3CE_Pos = 7U;
constexpr uint32_t TIM_CCMR2_OC3CE_Msk = 0x1U << TIM_CCMR2_OC3CE_Pos;
constexpr uint32_t TIM_CCMR2_OC3CE = TIM_CCMR2_OC3CE_Msk;
constexpr uint32_t TIM_CCMR2_CC4S_Pos = 8U;
constexpr uint32_t TIM_CCMR2_CC4S_Msk = 0x3U << TIM_CCMR2_CC4S_Pos;
constexpr uint32_t TIM_CCMR2_CC4S = TIM_CCMR2_CC4S_Msk;
constexpr uint32_t TIM_CCMR2_CC4S_0 = 0x1U << TIM_CCMR2_CC4S_Pos;
constexpr uint32_t TIM_CCMR2_CC4S_1 = 0x2U << TIM_CCMR2_CC4S_Pos;
constexpr uint32_t TIM_CCMR2_OC4FE_Pos = 10U;
constexpr uint32_t TIM_CCMR2_OC4FE_Msk = 0x1U << TIM_CCMR2_OC4FE_Pos;
constexpr uint32_t TIM_CCMR2_OC4FE = TIM_CCMR2_OC4FE_Msk;
// When channel 4 times a trigger such as an ADC start, this buffering keeps the trigger point from
// moving within a running period.
constexpr uint32_t TIM_CCMR2_OC4PE_Pos = 11U;
constexpr uint32_t TIM_CCMR2_OC4PE_Msk = 0x1U << TIM_CCMR2_OC4PE_Pos;
constexpr uint32_t TIM_CCMR2_OC4PE = TIM_CCMR2_OC4PE_Msk;
constexpr uint32_t TIM_CCMR2_OC4M_Pos = 12U;
// 0x01007000, as for channel 2. Use the mask for clearing, so that bit 24 goes together with bits
// 12 to 14.
constexpr uint32_t TIM_CCMR2_OC4M_Msk = (0x7U << TIM_CCMR2_OC4M_Pos) | (0x1U << 24U);
constexpr uint32_t TIM_CCMR2_OC4M = TIM_CCMR2_OC4M_Msk;
constexpr uint32_t TIM_CCMR2_OC4M_0 = 0x1U << TIM_CCMR2_OC4M_Pos;
constexpr uint32_t TIM_CCMR2_OC4M_1 = 0x2U << TIM_CCMR2_OC4M_Pos;
constexpr uint32_t TIM_CCMR2_OC4M_2 = 0x4U << TIM_CCMR2_OC4M_Pos;
constexpr uint32_t TIM_CCMR2_OC4M_3 = 0x1U << 24U;
constexpr uint32_t TIM_CCMR2_OC4CE_Pos = 15U;
constexpr uint32_t TIM_CCMR2_OC4CE_Msk = 0x1U << TIM_CCMR2_OC4CE_Pos;
constexpr uint32_t TIM_CCMR2_OC4CE = TIM_CCMR2_OC4CE_Msk;

// CCER
constexpr uint32_t TIM_CCER_CC1E_Pos = 0U;
// Each channel has four bits, starting at 4 * (n - 1): enable, polarity, complementary enable,
// complementary polarity. CC3NE is thus 4 * 2 + 2 = 10. Enabling all six outputs of channels 1 to
// 3 gives 0x555.
constexpr uint32_t TIM_CCER_CC1E_Msk = 0x1U << TIM_CCER_CC1E_Pos;
constexpr uint32_t TIM_CCER_CC1E = TIM_CCER_CC1E_Msk;
// 0 means active high and 1 active low. It must match the gate driver's input, or on and off swap
// places. LOCK level 2 or higher freezes it.
constexpr uint32_t TIM_CCER_CC1P_Pos = 1U;
constexpr uint32_t TIM_CCER_CC1P_Msk = 0x1U << TIM_CCER_CC1P_Pos;
constexpr uint32_t TIM_CCER_CC1P = TIM_CCER_CC1P_Msk;
// With CC1E and CC1NE both set, the two outputs are complementary and hardware inserts the dead
// time between them; with just one set, there is no pair to separate.
constexpr uint32_t TIM_CCER_CC1NE_Pos = 2U;
constexpr uint32_t TIM_CCER_CC1NE_Msk = 0x1U << TIM_CCER_CC1NE_Pos;
constexpr uint32_t TIM_CCER_CC1NE = TIM_CCER_CC1NE_Msk;
constexpr uint32_t TIM_CCER_CC1NP_Pos = 3U;
constexpr uint32_t TIM_CCER_CC1NP_Msk = 0x1U << TIM_CCER_CC1NP_Pos;
constexpr uint32_t TIM_CCER_CC1NP = TIM_CCER_CC1NP_Msk;
constexpr uint32_t TIM_CCER_CC2E_Pos = 4U;
constexpr uint32_t TIM_CCER_CC2E_Msk = 0x1U << TIM_CCER_CC2E_Pos;
constexpr uint32_t TIM_CCER_CC2E = TIM_CCER_CC2E_Msk;
constexpr uint32_t TIM_CCER_CC2P_Pos = 5U;
constexpr uint32_t TIM_CCER_CC2P_Msk = 0x1U << TIM_CCER_CC2P_Pos;
constexpr uint32_t TIM_CCER_CC2P = TIM_CCER_CC2P_Msk;
constexpr uint32_t TIM_CCER_CC2NE_Pos = 6U;
constexpr uint32_t TIM_CCER_CC2NE_Msk = 0x1U << TIM_CCER_CC2NE_Pos;
constexpr uint32_t TIM_CCER_CC2NE = TIM_CCER_CC2NE_Msk;
constexpr uint32_t TIM_CCER_CC2NP_Pos = 7U;
constexpr uint32_t TIM_CCER_CC2NP_Msk = 0x1U << TIM_CCER_CC2NP_Pos;
constexpr uint32_t TIM_CCER_CC2NP = TIM_CCER_CC2NP_Msk;
constexpr uint32_t TIM_CCER_CC3E_Pos = 8U;
constexpr uint32_t TIM_CCER_CC3E_Msk = 0x1U << TIM_CCER_CC3E_Pos;
constexpr uint32_t TIM_CCER_CC3E = TIM_CCER_CC3E_Msk;
constexpr uint32_t TIM_CCER_CC3P_Pos = 9U;
constexpr uint32_t TIM_CCER_CC3P_Msk = 0x1U << TIM_CCER_CC3P_Pos;
constexpr uint32_t TIM_CCER_CC3P = TIM_CCER_CC3P_Msk;
constexpr uint32_t TIM_CCER_CC3NE_Pos = 10U;
constexpr uint32_t TIM_CCER_CC3NE_Msk = 0x1U << TIM_CCER_CC3NE_Pos;
constexpr uint32_t TIM_CCER_CC3NE = TIM_CCER_CC3NE_Msk;
constexpr uint32_t TIM_CCER_CC3NP_Pos = 11U;
constexpr uint32_t TIM_CCER_CC3NP_Msk = 0x1U << TIM_CCER_CC3NP_Pos;
constexpr uint32_t TIM_CCER_CC3NP = TIM_CCER_CC3NP_Msk;
constexpr uint32_t TIM_CCER_CC4E_Pos = 12U;
constexpr uint32_t TIM_CCER_CC4E_Msk = 0x1U << TIM_CCER_CC4E_Pos;
constexpr uint32_t TIM_CCER_CC4E = TIM_CCER_CC4E_Msk;
constexpr uint32_t TIM_CCER_CC4P_Pos = 13U;
constexpr uint32_t TIM_CCER_CC4P_Msk = 0x1U << TIM_CCER_CC4P_Pos;
constexpr uint32_t TIM_CCER_CC4P = TIM_CCER_CC4P_Msk;
constexpr uint32_t TIM_CCER_CC4NE_Pos = 14U;
constexpr uint32_t TIM_CCER_CC4NE_Msk = 0x1U << TIM_CCER_CC4NE_Pos;
constexpr uint32_t TIM_CCER_CC4NE = TIM_CCER_CC4NE_Msk;
// The last complementary bit; channel 4 follows the full four-bit pattern like channels 1 to 3.
constexpr uint32_t TIM_CCER_CC4NP_Pos = 15U;
constexpr uint32_t TIM_CCER_CC4NP_Msk = 0x1U << TIM_CCER_CC4NP_Pos;
constexpr uint32_t TIM_CCER_CC4NP = TIM_CCER_CC4NP_Msk;
// Channels 5 and 6 keep the spacing of four, at 16 and 20, but have just enable and polarity.
// Their signals stay inside the chip, for use as triggers or combined with other channels.
constexpr uint32_t TIM_CCER_CC5E_Pos = 16U;
constexpr uint32_t TIM_CCER_CC5E_Msk = 0x1U << TIM_CCER_CC5E_Pos;
constexpr uint32_t TIM_CCER_CC5E = TIM_CCER_CC5E_Msk;
constexpr uint32_t TIM_CCER_CC5P_Pos = 17U;
constexpr uint32_t TIM_CCER_CC5P_Msk = 0x1U << TIM_CCER_CC5P_Pos;
constexpr uint32_t TIM_CCER_CC5P = TIM_CCER_CC5P_Msk;
constexpr uint32_t TIM_CCER_CC6E_Pos = 20U;
constexpr uint32_t TIM_CCER_CC6E_Msk = 0x1U << TIM_CCER_CC6E_Pos;
constexpr uint32_t TIM_CCER_CC6E = TIM_CCER_CC6E_Msk;
constexpr uint32_t TIM_CCER_CC6P_Pos = 21U;
constexpr uint32_t TIM_CCER_CC6P_Msk = 0x1U << TIM_CCER_CC6P_Pos;
constexpr uint32_t TIM_CCER_CC6P = TIM_CCER_CC6P_Msk;

// BDTR
constexpr uint32_t TIM_BDTR_DTG_Pos = 0U;
// The encoding is not linear. Codes up to 0x7F count single ticks; from 0x80 the step is 2 ticks,
// from 0xC0 it is 8 and from 0xE0 it is 16. So 0x80 is 128 ticks, 0xC0 is 256, 0xE0 is 512 and
// 0xFF is 63 * 16 = 1008. Ticks are those of the clock set by CKD.
constexpr uint32_t TIM_BDTR_DTG_Msk = 0xFFU << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG = TIM_BDTR_DTG_Msk;
constexpr uint32_t TIM_BDTR_DTG_0 = 0x1U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_1 = 0x2U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_2 = 0x4U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_3 = 0x8U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_4 = 0x10U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_5 = 0x20U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_DTG_6 = 0x40U << TIM_BDTR_DTG_Pos;
// The top bits pick the range and do not simply add weight: 0x40 is 64 ticks, but 0xC0 is 256 and
// not 192.
constexpr uint32_t TIM_BDTR_DTG_7 = 0x80U << TIM_BDTR_DTG_Pos;
constexpr uint32_t TIM_BDTR_LOCK_Pos = 8U;
// Can be written once after a reset, and then freezes settings until the next one. Level 1 covers
// dead time, break setup and idle states; higher levels add polarity and output modes. Store it
// together with, or after, the final values of those fields.
constexpr uint32_t TIM_BDTR_LOCK_Msk = 0x3U << TIM_BDTR_LOCK_Pos;
constexpr uint32_t TIM_BDTR_LOCK = TIM_BDTR_LOCK_Msk;
constexpr uint32_t TIM_BDTR_LOCK_0 = 0x1U << TIM_BDTR_LOCK_Pos;
constexpr uint32_t TIM_BDTR_LOCK_1 = 0x2U << TIM_BDTR_LOCK_Pos;
// Decides what enabled outputs do while MOE is clear: with it set they are driven to their
// inactive or idle level, otherwise the timer releases the pins and external pull resistors must
// hold the switches off.
constexpr uint32_t TIM_BDTR_OSSI_Pos = 10U;
constexpr uint32_t TIM_BDTR_OSSI_Msk = 0x1U << TIM_BDTR_OSSI_Pos;
constexpr uint32_t TIM_BDTR_OSSI = TIM_BDTR_OSSI_Msk;
// The counterpart of OSSI for MOE set: it keeps an output whose own enable bit is clear at its
// inactive level, where the timer would otherwise let go of the pin.
constexpr uint32_t TIM_BDTR_OSSR_Pos = 11U;
constexpr uint32_t TIM_BDTR_OSSR_Msk = 0x1U << TIM_BDTR_OSSR_Pos;
constexpr uint32_t TIM_BDTR_OSSR = TIM_BDTR_OSSR_Msk;
// Arms the first break input. The sources selected in AF1 cannot stop the outputs through it while
// this bit is clear.
constexpr uint32_t TIM_BDTR_BKE_Pos = 12U;
constexpr uint32_t TIM_BDTR_BKE_Msk = 0x1U << TIM_BDTR_BKE_Pos;
constexpr uint32_t TIM_BDTR_BKE = TIM_BDTR_BKE_Msk;
constexpr uint32_t TIM_BDTR_BKP_Pos = 13U;
constexpr uint32_t TIM_BDTR_BKP_Msk = 0x1U << TIM_BDTR_BKP_Pos;
constexpr uint32_t TIM_BDTR_BKP = TIM_BDTR_BKP_Msk;
// With AOE set, hardware turns MOE back on at the next update event once the break is gone. Leave
// it clear where a fault must stay latched until software decides.
constexpr uint32_t TIM_BDTR_AOE_Pos = 14U;
constexpr uint32_t TIM_BDTR_AOE_Msk = 0x1U << TIM_BDTR_AOE_Pos;
constexpr uint32_t TIM_BDTR_AOE = TIM_BDTR_AOE_Msk;
// Gates all of the channel outputs, whatever CCER says. A break clears it in hardware without
// waiting for code, so a read-modify-write of BDTR that read it as 1 just before a short break can
// write it back and switch the outputs on again.
constexpr uint32_t TIM_BDTR_MOE_Pos = 15U;
constexpr uint32_t TIM_BDTR_MOE_Msk = 0x1U << TIM_BDTR_MOE_Pos;
constexpr uint32_t TIM_BDTR_MOE = TIM_BDTR_MOE_Msk;
constexpr uint32_t TIM_BDTR_BKF_Pos = 16U;
// Number and spacing of samples needed before a break is accepted; 0 means no filter, so the input
// acts at once. Larger values reject noise but delay the shutdown.
constexpr uint32_t TIM_BDTR_BKF_Msk = 0xFU << TIM_BDTR_BKF_Pos;
constexpr uint32_t TIM_BDTR_BKF = TIM_BDTR_BKF_Msk;
constexpr uint32_t TIM_BDTR_BKF_0 = 0x1U << TIM_BDTR_BKF_Pos;
constexpr uint32_t TIM_BDTR_BKF_1 = 0x2U << TIM_BDTR_BKF_Pos;
constexpr uint32_t TIM_BDTR_BKF_2 = 0x4U << TIM_BDTR_BKF_Pos;
constexpr uint32_t TIM_BDTR_BKF_3 = 0x8U << TIM_BDTR_BKF_Pos;
constexpr uint32_t TIM_BDTR_BK2F_Pos = 20U;
constexpr uint32_t TIM_BDTR_BK2F_Msk = 0xFU << TIM_BDTR_BK2F_Pos;
constexpr uint32_t TIM_BDTR_BK2F = TIM_BDTR_BK2F_Msk;
constexpr uint32_t TIM_BDTR_BK2F_0 = 0x1U << TIM_BDTR_BK2F_Pos;
constexpr uint32_t TIM_BDTR_BK2F_1 = 0x2U << TIM_BDTR_BK2F_Pos;
constexpr uint32_t TIM_BDTR_BK2F_2 = 0x4U << TIM_BDTR_BK2F_Pos;
constexpr uint32_t TIM_BDTR_BK2F_3 = 0x8U << TIM_BDTR_BK2F_Pos;
// Arms the second break input, which has its own filter and polarity. It ranks below the first and
// can only bring outputs to their inactive state, not to the idle levels of CR2.
constexpr uint32_t TIM_BDTR_BK2E_Pos = 24U;
constexpr uint32_t TIM_BDTR_BK2E_Msk = 0x1U << TIM_BDTR_BK2E_Pos;
constexpr uint32_t TIM_BDTR_BK2E = TIM_BDTR_BK2E_Msk;
constexpr uint32_t TIM_BDTR_BK2P_Pos = 25U;
constexpr uint32_t TIM_BDTR_BK2P_Msk = 0x1U << TIM_BDTR_BK2P_Pos;
constexpr uint32_t TIM_BDTR_BK2P = TIM_BDTR_BK2P_Msk;
// Releases the break pin in bidirectional mode so that its level can be read after a fault;
// hardware re-arms it when the break condition is over.
constexpr uint32_t TIM_BDTR_BKDSRM_Pos = 26U;
constexpr uint32_t TIM_BDTR_BKDSRM_Msk = 0x1U << TIM_BDTR_BKDSRM_Pos;
constexpr uint32_t TIM_BDTR_BKDSRM = TIM_BDTR_BKDSRM_Msk;
constexpr uint32_t TIM_BDTR_BK2DSRM_Pos = 27U;
constexpr uint32_t TIM_BDTR_BK2DSRM_Msk = 0x1U << TIM_BDTR_BK2DSRM_Pos;
constexpr uint32_t TIM_BDTR_BK2DSRM = TIM_BDTR_BK2DSRM_Msk;
// Makes the break pin an open-drain input and output: the timer also pulls it low on an internal
// break, to tell the outside of the fault.
constexpr uint32_t TIM_BDTR_BKBID_Pos = 28U;
constexpr uint32_t TIM_BDTR_BKBID_Msk = 0x1U << TIM_BDTR_BKBID_Pos;
constexpr uint32_t TIM_BDTR_BKBID = TIM_BDTR_BKBID_Msk;
constexpr uint32_t TIM_BDTR_BK2BID_Pos = 29U;
constexpr uint32_t TIM_BDTR_BK2BID_Msk = 0x1U << TIM_BDTR_BK2BID_Pos;
constexpr uint32_t TIM_BDTR_BK2BID = TIM_BDTR_BK2BID_Msk;

// DTR2
constexpr uint32_t TIM_DTR2_DTGF_Pos = 0U;
// Dead time for falling edges, with the same stepped encoding as DTG: 0x80 is 128 ticks. It has no
// effect until DTAE is set; before that, DTG serves both edges.
constexpr uint32_t TIM_DTR2_DTGF_Msk = 0xFFU << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF = TIM_DTR2_DTGF_Msk;
constexpr uint32_t TIM_DTR2_DTGF_0 = 0x1U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_1 = 0x2U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_2 = 0x4U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_3 = 0x8U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_4 = 0x10U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_5 = 0x20U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_6 = 0x40U << TIM_DTR2_DTGF_Pos;
constexpr uint32_t TIM_DTR2_DTGF_7 = 0x80U << TIM_DTR2_DTGF_Pos;
// Splits the dead time in two: DTG then covers rising edges and DTGF falling ones. Write DTGF
// before setting this bit, or falling edges run with whatever is there.
constexpr uint32_t TIM_DTR2_DTAE_Pos = 16U;
constexpr uint32_t TIM_DTR2_DTAE_Msk = 0x1U << TIM_DTR2_DTAE_Pos;
constexpr uint32_t TIM_DTR2_DTAE = TIM_DTR2_DTAE_Msk;
// Buffers both dead times until the next update event, so they can change while PWM runs without
// giving one period a mixed pair.
constexpr uint32_t TIM_DTR2_DTPE_Pos = 17U;
constexpr uint32_t TIM_DTR2_DTPE_Msk = 0x1U << TIM_DTR2_DTPE_Pos;
constexpr uint32_t TIM_DTR2_DTPE = TIM_DTR2_DTPE_Msk;

// AF1 (break input sources)
constexpr uint32_t TIM_AF1_BKINE_Pos = 0U;
// This source is on after reset. A plain store of a comparator bit alone therefore switches the
// break pin off, while OR-ing the bit in keeps both.
constexpr uint32_t TIM_AF1_BKINE_Msk = 0x1U << TIM_AF1_BKINE_Pos;
constexpr uint32_t TIM_AF1_BKINE = TIM_AF1_BKINE_Msk;
// Comparator n has its enable at bit n. Enabled sources are OR-ed, so any one of them triggers the
// break. LOCK level 1 freezes the selection, so make it before LOCK is written.
constexpr uint32_t TIM_AF1_BKCMP1E_Pos = 1U;
constexpr uint32_t TIM_AF1_BKCMP1E_Msk = 0x1U << TIM_AF1_BKCMP1E_Pos;
constexpr uint32_t TIM_AF1_BKCMP1E = TIM_AF1_BKCMP1E_Msk;
constexpr uint32_t TIM_AF1_BKCMP2E_Pos = 2U;
constexpr uint32_t TIM_AF1_BKCMP2E_Msk = 0x1U << TIM_AF1_BKCMP2E_Pos;
constexpr uint32_t TIM_AF1_BKCMP2E = TIM_AF1_BKCMP2E_Msk;
constexpr uint32_t TIM_AF1_BKCMP3E_Pos = 3U;
constexpr uint32_t TIM_AF1_BKCMP3E_Msk = 0x1U << TIM_AF1_BKCMP3E_Pos;
constexpr uint32_t TIM_AF1_BKCMP3E = TIM_AF1_BKCMP3E_Msk;
constexpr uint32_t TIM_AF1_BKCMP4E_Pos = 4U;
constexpr uint32_t TIM_AF1_BKCMP4E_Msk = 0x1U << TIM_AF1_BKCMP4E_Pos;
constexpr uint32_t TIM_AF1_BKCMP4E = TIM_AF1_BKCMP4E_Msk;
constexpr uint32_t TIM_AF1_BKCMP5E_Pos = 5U;
constexpr uint32_t TIM_AF1_BKCMP5E_Msk = 0x1U << TIM_AF1_BKCMP5E_Pos;
constexpr uint32_t TIM_AF1_BKCMP5E = TIM_AF1_BKCMP5E_Msk;
constexpr uint32_t TIM_AF1_BKCMP6E_Pos = 6U;
constexpr uint32_t TIM_AF1_BKCMP6E_Msk = 0x1U << TIM_AF1_BKCMP6E_Pos;
constexpr uint32_t TIM_AF1_BKCMP6E = TIM_AF1_BKCMP6E_Msk;
constexpr uint32_t TIM_AF1_BKCMP7E_Pos = 7U;
constexpr uint32_t TIM_AF1_BKCMP7E_Msk = 0x1U << TIM_AF1_BKCMP7E_Pos;
constexpr uint32_t TIM_AF1_BKCMP7E = TIM_AF1_BKCMP7E_Msk;
// Polarity of this one source ahead of the OR, whereas BKP applies to the break input as a whole.
// Both affect the pin, so inverting both cancels out.
constexpr uint32_t TIM_AF1_BKINP_Pos = 9U;
constexpr uint32_t TIM_AF1_BKINP_Msk = 0x1U << TIM_AF1_BKINP_Pos;
constexpr uint32_t TIM_AF1_BKINP = TIM_AF1_BKINP_Msk;
// Comparator n has its polarity at bit 9 + n, for 1 to 4. There is none for 5 to 7: 9 + 5 is 14,
// where ETRSEL begins.
constexpr uint32_t TIM_AF1_BKCMP1P_Pos = 10U;
constexpr uint32_t TIM_AF1_BKCMP1P_Msk = 0x1U << TIM_AF1_BKCMP1P_Pos;
constexpr uint32_t TIM_AF1_BKCMP1P = TIM_AF1_BKCMP1P_Msk;
constexpr uint32_t TIM_AF1_BKCMP2P_Pos = 11U;
constexpr uint32_t TIM_AF1_BKCMP2P_Msk = 0x1U << TIM_AF1_BKCMP2P_Pos;
constexpr uint32_t TIM_AF1_BKCMP2P = TIM_AF1_BKCMP2P_Msk;
constexpr uint32_t TIM_AF1_BKCMP3P_Pos = 12U;
constexpr uint32_t TIM_AF1_BKCMP3P_Msk = 0x1U << TIM_AF1_BKCMP3P_Pos;
constexpr uint32_t TIM_AF1_BKCMP3P = TIM_AF1_BKCMP3P_Msk;
constexpr uint32_t TIM_AF1_BKCMP4P_Pos = 13U;
constexpr uint32_t TIM_AF1_BKCMP4P_Msk = 0x1U << TIM_AF1_BKCMP4P_Pos;
constexpr uint32_t TIM_AF1_BKCMP4P = TIM_AF1_BKCMP4P_Msk;
constexpr uint32_t TIM_AF1_ETRSEL_Pos = 14U;
// Occupies bits 14 to 17, mask 0x0003C000, and so crosses the 16-bit boundary; a halfword access
// would reach just half of the field.
constexpr uint32_t TIM_AF1_ETRSEL_Msk = 0xFU << TIM_AF1_ETRSEL_Pos;
constexpr uint32_t TIM_AF1_ETRSEL = TIM_AF1_ETRSEL_Msk;
constexpr uint32_t TIM_AF1_ETRSEL_0 = 0x1U << TIM_AF1_ETRSEL_Pos;
constexpr uint32_t TIM_AF1_ETRSEL_1 = 0x2U << TIM_AF1_ETRSEL_Pos;
constexpr uint32_t TIM_AF1_ETRSEL_2 = 0x4U << TIM_AF1_ETRSEL_Pos;
constexpr uint32_t TIM_AF1_ETRSEL_3 = 0x8U << TIM_AF1_ETRSEL_Pos;

// AF2 (break 2 input sources)
constexpr uint32_t TIM_AF2_BK2INE_Pos = 0U;
// Up to bit 13 the layout is AF1's, for the second break input, so a source's bit has the same
// number in both. This pin source too is on after reset.
constexpr uint32_t TIM_AF2_BK2INE_Msk = 0x1U << TIM_AF2_BK2INE_Pos;
constexpr uint32_t TIM_AF2_BK2INE = TIM_AF2_BK2INE_Msk;
// A comparator may be enabled here and in AF1 at once; the first break input then takes
// precedence.
constexpr uint32_t TIM_AF2_BK2CMP1E_Pos = 1U;
constexpr uint32_t TIM_AF2_BK2CMP1E_Msk = 0x1U << TIM_AF2_BK2CMP1E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP1E = TIM_AF2_BK2CMP1E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP2E_Pos = 2U;
constexpr uint32_t TIM_AF2_BK2CMP2E_Msk = 0x1U << TIM_AF2_BK2CMP2E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP2E = TIM_AF2_BK2CMP2E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP3E_Pos = 3U;
constexpr uint32_t TIM_AF2_BK2CMP3E_Msk = 0x1U << TIM_AF2_BK2CMP3E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP3E = TIM_AF2_BK2CMP3E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP4E_Pos = 4U;
constexpr uint32_t TIM_AF2_BK2CMP4E_Msk = 0x1U << TIM_AF2_BK2CMP4E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP4E = TIM_AF2_BK2CMP4E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP5E_Pos = 5U;
constexpr uint32_t TIM_AF2_BK2CMP5E_Msk = 0x1U << TIM_AF2_BK2CMP5E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP5E = TIM_AF2_BK2CMP5E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP6E_Pos = 6U;
constexpr uint32_t TIM_AF2_BK2CMP6E_Msk = 0x1U << TIM_AF2_BK2CMP6E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP6E = TIM_AF2_BK2CMP6E_Msk;
constexpr uint32_t TIM_AF2_BK2CMP7E_Pos = 7U;
constexpr uint32_t TIM_AF2_BK2CMP7E_Msk = 0x1U << TIM_AF2_BK2CMP7E_Pos;
constexpr uint32_t TIM_AF2_BK2CMP7E = TIM_AF2_BK2CMP7E_Msk;
constexpr uint32_t TIM_AF2_BK2INP_Pos = 9U;
constexpr uint32_t TIM_AF2_BK2INP_Msk = 0x1U << TIM_AF2_BK2INP_Pos;
constexpr uint32_t TIM_AF2_BK2INP = TIM_AF2_BK2INP_Msk;
// As in AF1, polarity exists for comparators 1 to 4 at bit 9 + n.
constexpr uint32_t TIM_AF2_BK2CMP1P_Pos = 10U;
constexpr uint32_t TIM_AF2_BK2CMP1P_Msk = 0x1U << TIM_AF2_BK2CMP1P_Pos;
constexpr uint32_t TIM_AF2_BK2CMP1P = TIM_AF2_BK2CMP1P_Msk;
constexpr uint32_t TIM_AF2_BK2CMP2P_Pos = 11U;
constexpr uint32_t TIM_AF2_BK2CMP2P_Msk = 0x1U << TIM_AF2_BK2CMP2P_Pos;
constexpr uint32_t TIM_AF2_BK2CMP2P = TIM_AF2_BK2CMP2P_Msk;
constexpr uint32_t TIM_AF2_BK2CMP3P_Pos = 12U;
constexpr uint32_t TIM_AF2_BK2CMP3P_Msk = 0x1U << TIM_AF2_BK2CMP3P_Pos;
constexpr uint32_t TIM_AF2_BK2CMP3P = TIM_AF2_BK2CMP3P_Msk;
constexpr uint32_t TIM_AF2_BK2CMP4P_Pos = 13U;
constexpr uint32_t TIM_AF2_BK2CMP4P_Msk = 0x1U << TIM_AF2_BK2CMP4P_Pos;
constexpr uint32_t TIM_AF2_BK2CMP4P = TIM_AF2_BK2CMP4P_Msk;
constexpr uint32_t TIM_AF2_OCRSEL_Pos = 16U;
// Picks the signal that can clear a channel's output reference, and matters just for channels with
// their clear enable bit set in CCMRx. The field is three bits at 16 to 18, mask 0x00070000.
constexpr uint32_t TIM_AF2_OCRSEL_Msk = 0x7U << TIM_AF2_OCRSEL_Pos;
constexpr uint32_t TIM_AF2_OCRSEL = TIM_AF2_OCRSEL_Msk;
// Single bits of the selector, to be OR-ed: OCRSEL_1 | OCRSEL_0 is 0x00030000, selection 3.
constexpr uint32_t TIM_AF2_OCRSEL_0 = 0x1U << TIM_AF2_OCRSEL_Pos;
constexpr uint32_t TIM_AF2_OCRSEL_1 = 0x2U << TIM_AF2_OCRSEL_Pos;
constexpr uint32_t TIM_AF2_OCRSEL_2 = 0x4U << TIM_AF2_OCRSEL_Pos;
