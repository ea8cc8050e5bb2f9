// ADC1 and the ADC1/ADC2 common registers: register blocks, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// Register maps of ADC1 and of the block that ADC1 and ADC2 share, with the bit names for some of
// their registers. Code reaches a register through the ADC1 or ADC12_COMMON pointer and combines
// its value with the constants below. On the board the pointers are fixed addresses and a member
// access is a volatile bus access; on the simulated board they point at objects whose words
// forward reads and writes to the peripheral model. Either way a register is known only by its
// place in the struct, so member order, width and gaps must not change; the assertions on the
// offsets guard this.
struct ADC_TypeDef {
    reg32_t ISR;            // 0x00
    reg32_t IER;            // 0x04
    reg32_t CR;             // 0x08
    reg32_t CFGR;           // 0x0C
    reg32_t CFGR2;          // 0x10
    reg32_t SMPR1;          // 0x14
    reg32_t SMPR2;          // 0x18
    // Gaps are plain uint32_t, not reg32_t, so they only take up space and have no link to the
    // model. Five words are 0x14 bytes, which puts SQR1 at 0x1C + 0x14 = 0x30.
    uint32_t RESERVED0[5];  // 0x1C..0x2C
    reg32_t SQR1;           // 0x30
    uint32_t RESERVED1[3];  // 0x34..0x3C
    reg32_t DR;             // 0x40
    uint32_t RESERVED2[2];  // 0x44..0x48
    reg32_t JSQR;           // 0x4C
    uint32_t RESERVED3[4];  // 0x50..0x5C
    reg32_t OFR1;           // 0x60
    reg32_t OFR2;           // 0x64
    reg32_t OFR3;           // 0x68
    reg32_t OFR4;           // 0x6C
    uint32_t RESERVED4[4];  // 0x70..0x7C
    // One result register per injected rank: JDR1 takes the conversion of the channel in
    // JSQR.JSQ1, and so on up to JDR4 and JSQ4.
    reg32_t JDR1;           // 0x80
    reg32_t JDR2;           // 0x84
    reg32_t JDR3;           // 0x88
    reg32_t JDR4;           // 0x8C
    uint32_t RESERVED5[8];  // 0x90..0xAC
    reg32_t DIFSEL;         // 0xB0
    reg32_t CALFACT;        // 0xB4
};

// Checked when compiling in both builds. A member added, dropped or resized shifts those after it
// and stops the build here instead of sending accesses to the wrong register.
static_assert(offsetof(ADC_TypeDef, ISR) == 0x00);
static_assert(offsetof(ADC_TypeDef, IER) == 0x04);
static_assert(offsetof(ADC_TypeDef, CR) == 0x08);
static_assert(offsetof(ADC_TypeDef, CFGR) == 0x0C);
static_assert(offsetof(ADC_TypeDef, CFGR2) == 0x10);
static_assert(offsetof(ADC_TypeDef, SMPR1) == 0x14);
static_assert(offsetof(ADC_TypeDef, SMPR2) == 0x18);
static_assert(offsetof(ADC_TypeDef, SQR1) == 0x30);
static_assert(offsetof(ADC_TypeDef, DR) == 0x40);
static_assert(offsetof(ADC_TypeDef, JSQR) == 0x4C);
static_assert(offsetof(ADC_TypeDef, OFR1) == 0x60);
static_assert(offsetof(ADC_TypeDef, OFR2) == 0x64);
static_assert(offsetof(ADC_TypeDef, OFR3) == 0x68);
static_assert(offsetof(ADC_TypeDef, OFR4) == 0x6C);
static_assert(offsetof(ADC_TypeDef, JDR1) == 0x80);
static_assert(offsetof(ADC_TypeDef, JDR2) == 0x84);
static_assert(offsetof(ADC_TypeDef, JDR3) == 0x88);
static_assert(offsetof(ADC_TypeDef, JDR4) == 0x8C);
static_assert(offsetof(ADC_TypeDef, DIFSEL) == 0xB0);
static_assert(offsetof(ADC_TypeDef, CALFACT) == 0xB4);

// Settings here act on ADC1 and ADC2 together, so a change made for one converter also reaches the
// other.
struct ADC_Common_TypeDef {
    reg32_t CSR;            // 0x00
    uint32_t RESERVED0[1];  // 0x04
    reg32_t CCR;            // 0x08
};

static_assert(offsetof(ADC_Common_TypeDef, CSR) == 0x00);
static_assert(offsetof(ADC_Common_TypeDef, CCR) == 0x08);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
// RegWord hands its own address to the bus functions, so accesses must go to these very objects; a
// block elsewhere in memory would have other addresses.
extern ADC_TypeDef adc1;
extern ADC_Common_TypeDef adc12_common;
}  // namespace sim::blocks
// The leading :: finds the object from the global namespace, even where the macro is used inside
// another namespace. The result has the same pointer type as on the board, so callers compile
// unchanged.
#define ADC1 (&::sim::blocks::adc1)
#define ADC12_COMMON (&::sim::blocks::adc12_common)
#else
// A reinterpret_cast is not a constant expression, so on the board this pointer cannot initialise
// a constexpr variable.
#define ADC1 (reinterpret_cast<ADC_TypeDef*>(ADC1_BASE))
#define ADC12_COMMON (reinterpret_cast<ADC_Common_TypeDef*>(ADC12_COMMON_BASE))
#endif

// ISR (flags are cleared by writing 1)
constexpr uint32_t ADC_ISR_ADRDY_Pos = 0U;
// Fields come as a shift (_Pos), a mask already in place (_Msk) and a short name equal to the
// mask. A value v goes in as (v << _Pos) & _Msk and comes out as (reg & _Msk) >> _Pos. The SMPR
// constants differ: their mask is not shifted.
constexpr uint32_t ADC_ISR_ADRDY_Msk = 0x1U << ADC_ISR_ADRDY_Pos;
constexpr uint32_t ADC_ISR_ADRDY = ADC_ISR_ADRDY_Msk;
constexpr uint32_t ADC_ISR_EOSMP_Pos = 1U;
constexpr uint32_t ADC_ISR_EOSMP_Msk = 0x1U << ADC_ISR_EOSMP_Pos;
constexpr uint32_t ADC_ISR_EOSMP = ADC_ISR_EOSMP_Msk;
constexpr uint32_t ADC_ISR_EOC_Pos = 2U;
constexpr uint32_t ADC_ISR_EOC_Msk = 0x1U << ADC_ISR_EOC_Pos;
constexpr uint32_t ADC_ISR_EOC = ADC_ISR_EOC_Msk;
constexpr uint32_t ADC_ISR_EOS_Pos = 3U;
constexpr uint32_t ADC_ISR_EOS_Msk = 0x1U << ADC_ISR_EOS_Pos;
constexpr uint32_t ADC_ISR_EOS = ADC_ISR_EOS_Msk;
constexpr uint32_t ADC_ISR_OVR_Pos = 4U;
constexpr uint32_t ADC_ISR_OVR_Msk = 0x1U << ADC_ISR_OVR_Pos;
constexpr uint32_t ADC_ISR_OVR = ADC_ISR_OVR_Msk;
constexpr uint32_t ADC_ISR_JEOC_Pos = 5U;
constexpr uint32_t ADC_ISR_JEOC_Msk = 0x1U << ADC_ISR_JEOC_Pos;
constexpr uint32_t ADC_ISR_JEOC = ADC_ISR_JEOC_Msk;
constexpr uint32_t ADC_ISR_JEOS_Pos = 6U;
constexpr uint32_t ADC_ISR_JEOS_Msk = 0x1U << ADC_ISR_JEOS_Pos;
// JEOC marks the end of one injected conversion, JEOS the end of the whole injected sequence.
// Clear a flag with a plain write, not |=: if ISR reads 0x61, |= 0x40 writes 0x61 back and clears
// JEOC and ADRDY as well.
constexpr uint32_t ADC_ISR_JEOS = ADC_ISR_JEOS_Msk;
constexpr uint32_t ADC_ISR_AWD1_Pos = 7U;
constexpr uint32_t ADC_ISR_AWD1_Msk = 0x1U << ADC_ISR_AWD1_Pos;
constexpr uint32_t ADC_ISR_AWD1 = ADC_ISR_AWD1_Msk;
constexpr uint32_t ADC_ISR_AWD2_Pos = 8U;
constexpr uint32_t ADC_ISR_AWD2_Msk = 0x1U << ADC_ISR_AWD2_Pos;
constexpr uint32_t ADC_ISR_AWD2 = ADC_ISR_AWD2_Msk;
constexpr uint32_t ADC_ISR_AWD3_Pos = 9U;
constexpr uint32_t ADC_ISR_AWD3_Msk = 0x1U << ADC_ISR_AWD3_Pos;
constexpr uint32_t ADC_ISR_AWD3 = ADC_ISR_AWD3_Msk;
constexpr uint32_t ADC_ISR_JQOVF_Pos = 10U;
constexpr uint32_t ADC_ISR_JQOVF_Msk = 0x1U << ADC_ISR_JQOVF_Pos;
constexpr uint32_t ADC_ISR_JQOVF = ADC_ISR_JQOVF_Msk;

// CR. ADCAL, JADSTP, ADSTP, JADSTART, ADSTART, ADDIS and ADEN are set by software and
// cleared by the ADC: writing 0 to them has no effect, writing 1 starts the action.
constexpr uint32_t ADC_CR_ADEN_Pos = 0U;
constexpr uint32_t ADC_CR_ADEN_Msk = 0x1U << ADC_CR_ADEN_Pos;
// An action bit reads 1 while its action is pending or in force, so a read-modify-write of CR
// writes that 1 back. Mask the action bits out of the value read before adding the one wanted.
constexpr uint32_t ADC_CR_ADEN = ADC_CR_ADEN_Msk;
constexpr uint32_t ADC_CR_ADDIS_Pos = 1U;
constexpr uint32_t ADC_CR_ADDIS_Msk = 0x1U << ADC_CR_ADDIS_Pos;
constexpr uint32_t ADC_CR_ADDIS = ADC_CR_ADDIS_Msk;
constexpr uint32_t ADC_CR_ADSTART_Pos = 2U;
constexpr uint32_t ADC_CR_ADSTART_Msk = 0x1U << ADC_CR_ADSTART_Pos;
constexpr uint32_t ADC_CR_ADSTART = ADC_CR_ADSTART_Msk;
constexpr uint32_t ADC_CR_JADSTART_Pos = 3U;
constexpr uint32_t ADC_CR_JADSTART_Msk = 0x1U << ADC_CR_JADSTART_Pos;
// With a hardware trigger selected in JSQR this only arms the injected group, and conversion waits
// for the trigger edge; with JEXTEN at 0 it starts at once.
constexpr uint32_t ADC_CR_JADSTART = ADC_CR_JADSTART_Msk;
constexpr uint32_t ADC_CR_ADSTP_Pos = 4U;
constexpr uint32_t ADC_CR_ADSTP_Msk = 0x1U << ADC_CR_ADSTP_Pos;
constexpr uint32_t ADC_CR_ADSTP = ADC_CR_ADSTP_Msk;
constexpr uint32_t ADC_CR_JADSTP_Pos = 5U;
constexpr uint32_t ADC_CR_JADSTP_Msk = 0x1U << ADC_CR_JADSTP_Pos;
constexpr uint32_t ADC_CR_JADSTP = ADC_CR_JADSTP_Msk;
constexpr uint32_t ADC_CR_ADVREGEN_Pos = 28U;
constexpr uint32_t ADC_CR_ADVREGEN_Msk = 0x1U << ADC_CR_ADVREGEN_Pos;
// The regulator needs its start-up time after this bit is set, before calibration or enabling.
constexpr uint32_t ADC_CR_ADVREGEN = ADC_CR_ADVREGEN_Msk;
constexpr uint32_t ADC_CR_DEEPPWD_Pos = 29U;
constexpr uint32_t ADC_CR_DEEPPWD_Msk = 0x1U << ADC_CR_DEEPPWD_Pos;
// Must be cleared before ADVREGEN is set, as the regulator cannot run in deep power-down.
constexpr uint32_t ADC_CR_DEEPPWD = ADC_CR_DEEPPWD_Msk;
constexpr uint32_t ADC_CR_ADCALDIF_Pos = 30U;
constexpr uint32_t ADC_CR_ADCALDIF_Msk = 0x1U << ADC_CR_ADCALDIF_Pos;
// Chooses whether ADCAL calibrates for single-ended or differential inputs, so it must be right
// when ADCAL is set.
constexpr uint32_t ADC_CR_ADCALDIF = ADC_CR_ADCALDIF_Msk;
constexpr uint32_t ADC_CR_ADCAL_Pos = 31U;
// The unsigned 0x1U matters here, because the shift reaches bit 31, the sign bit of a signed int.
constexpr uint32_t ADC_CR_ADCAL_Msk = 0x1U << ADC_CR_ADCAL_Pos;
// Start it with the ADC disabled, then wait until it reads 0 before enabling the ADC.
constexpr uint32_t ADC_CR_ADCAL = ADC_CR_ADCAL_Msk;

// SMPR1 / SMPR2: a 3-bit sampling-time code per channel, channels 0..9 in SMPR1 at bits
// 3n..3n+2, channels 10..18 in SMPR2 at bits 3(n-10)..
constexpr uint32_t ADC_SMPR_SMP_Width = 3U;
// Unshifted, to be moved to the channel's place. Channel 4 sits at 3 * 4 = 12 in SMPR1, mask
// 0x7000; channel 12 sits at 3 * (12 - 10) = 6 in SMPR2, mask 0x1C0.
constexpr uint32_t ADC_SMPR_SMP_Msk = 0x7U;
// Channels below this number use SMPR1; for the others subtract it before multiplying by the
// width, or the shift runs past the field.
constexpr uint32_t ADC_SMPR1_CHANNELS = 10U;

// JSQR (injected sequence)
constexpr uint32_t ADC_JSQR_JL_Pos = 0U;
// Holds the number of injected conversions minus one, so 0 means one conversion and 3 means four.
constexpr uint32_t ADC_JSQR_JL_Msk = 0x3U << ADC_JSQR_JL_Pos;
constexpr uint32_t ADC_JSQR_JL = ADC_JSQR_JL_Msk;
// The numbered names are single bits of a field, to be ORed into a code: JL_1 | JL_0 is 3.
constexpr uint32_t ADC_JSQR_JL_0 = 0x1U << ADC_JSQR_JL_Pos;
constexpr uint32_t ADC_JSQR_JL_1 = 0x2U << ADC_JSQR_JL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL_Pos = 2U;
constexpr uint32_t ADC_JSQR_JEXTSEL_Msk = 0x1FU << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL = ADC_JSQR_JEXTSEL_Msk;
constexpr uint32_t ADC_JSQR_JEXTSEL_0 = 0x1U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL_1 = 0x2U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL_2 = 0x4U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL_3 = 0x8U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTSEL_4 = 0x10U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_JSQR_JEXTEN_Pos = 7U;
constexpr uint32_t ADC_JSQR_JEXTEN_Msk = 0x3U << ADC_JSQR_JEXTEN_Pos;
// 0 turns the hardware trigger off; bit 0 selects the rising edge, bit 1 the falling edge, and
// both bits both edges.
constexpr uint32_t ADC_JSQR_JEXTEN = ADC_JSQR_JEXTEN_Msk;
constexpr uint32_t ADC_JSQR_JEXTEN_0 = 0x1U << ADC_JSQR_JEXTEN_Pos;
constexpr uint32_t ADC_JSQR_JEXTEN_1 = 0x2U << ADC_JSQR_JEXTEN_Pos;
constexpr uint32_t ADC_JSQR_JSQ1_Pos = 9U;
// Rank n starts at bit 9 + 6 * (n - 1), five bits wide with one unused bit between ranks. Channel
// 3 then channel 4 is JL = 1, 3 << 9 = 0x600 and 4 << 15 = 0x20000, together 0x20601.
constexpr uint32_t ADC_JSQR_JSQ1_Msk = 0x1FU << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ1 = ADC_JSQR_JSQ1_Msk;
constexpr uint32_t ADC_JSQR_JSQ1_0 = 0x1U << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ1_1 = 0x2U << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ1_2 = 0x4U << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ1_3 = 0x8U << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ1_4 = 0x10U << ADC_JSQR_JSQ1_Pos;
constexpr uint32_t ADC_JSQR_JSQ2_Pos = 15U;
constexpr uint32_t ADC_JSQR_JSQ2_Msk = 0x1FU << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ2 = ADC_JSQR_JSQ2_Msk;
constexpr uint32_t ADC_JSQR_JSQ2_0 = 0x1U << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ2_1 = 0x2U << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ2_2 = 0x4U << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ2_3 = 0x8U << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ2_4 = 0x10U << ADC_JSQR_JSQ2_Pos;
constexpr uint32_t ADC_JSQR_JSQ3_Pos = 21U;
constexpr uint32_t ADC_JSQR_JSQ3_Msk = 0x1FU << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ3 = ADC_JSQR_JSQ3_Msk;
constexpr uint32_t ADC_JSQR_JSQ3_0 = 0x1U << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ3_1 = 0x2U << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ3_2 = 0x4U << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ3_3 = 0x8U << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ3_4 = 0x10U << ADC_JSQR_JSQ3_Pos;
constexpr uint32_t ADC_JSQR_JSQ4_Pos = 27U;
constexpr uint32_t ADC_JSQR_JSQ4_Msk = 0x1FU << ADC_JSQR_JSQ4_Pos;
constexpr uint32_t ADC_JSQR_JSQ4 = ADC_JSQR_JSQ4_Msk;
constexpr uint32_t ADC_JSQR_JSQ4_0 = 0x1U << ADC_JSQR_JSQ4_Pos;
constexpr uint32_t ADC_JSQR_JSQ4_1 = 0x2U << ADC_JSQR_JSQ4_Pos;
constexpr uint32_t ADC_JSQR_JSQ4_2 = 0x4U << ADC_JSQR_JSQ4_Pos;
constexpr uint32_t ADC_JSQR_JSQ4_3 = 0x8U << ADC_JSQR_JSQ4_Pos;
constexpr uint32_t ADC_JSQR_JSQ4_4 = 0x10U << ADC_JSQR_JSQ4_Pos;

// Common CCR (ADC12_COMMON)
constexpr uint32_t ADC_CCR_DUAL_Pos = 0U;
// 0 leaves the two ADCs independent; other codes couple them.
constexpr uint32_t ADC_CCR_DUAL_Msk = 0x1FU << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_DUAL = ADC_CCR_DUAL_Msk;
constexpr uint32_t ADC_CCR_DUAL_0 = 0x1U << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_DUAL_1 = 0x2U << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_DUAL_2 = 0x4U << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_DUAL_3 = 0x8U << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_DUAL_4 = 0x10U << ADC_CCR_DUAL_Pos;
constexpr uint32_t ADC_CCR_CKMODE_Pos = 16U;
// 0 takes the asynchronous kernel clock, the one RCC_ADC12CLKSOURCE_* selects; other codes derive
// the ADC clock from the AHB clock. Change it only while both ADCs are disabled.
constexpr uint32_t ADC_CCR_CKMODE_Msk = 0x3U << ADC_CCR_CKMODE_Pos;
constexpr uint32_t ADC_CCR_CKMODE = ADC_CCR_CKMODE_Msk;
constexpr uint32_t ADC_CCR_CKMODE_0 = 0x1U << ADC_CCR_CKMODE_Pos;
constexpr uint32_t ADC_CCR_CKMODE_1 = 0x2U << ADC_CCR_CKMODE_Pos;
constexpr uint32_t ADC_CCR_PRESC_Pos = 18U;
// Divides the asynchronous clock only, so it has no effect unless CKMODE is 0. The code is not the
// factor: code 3 divides by 6.
constexpr uint32_t ADC_CCR_PRESC_Msk = 0xFU << ADC_CCR_PRESC_Pos;
constexpr uint32_t ADC_CCR_PRESC = ADC_CCR_PRESC_Msk;
constexpr uint32_t ADC_CCR_PRESC_0 = 0x1U << ADC_CCR_PRESC_Pos;
constexpr uint32_t ADC_CCR_PRESC_1 = 0x2U << ADC_CCR_PRESC_Pos;
constexpr uint32_t ADC_CCR_PRESC_2 = 0x4U << ADC_CCR_PRESC_Pos;
constexpr uint32_t ADC_CCR_PRESC_3 = 0x8U << ADC_CCR_PRESC_Pos;
constexpr uint32_t ADC_CCR_VREFEN_Pos = 22U;
constexpr uint32_t ADC_CCR_VREFEN_Msk = 0x1U << ADC_CCR_VREFEN_Pos;
constexpr uint32_t ADC_CCR_VREFEN = ADC_CCR_VREFEN_Msk;
constexpr uint32_t ADC_CCR_VSENSESEL_Pos = 23U;
constexpr uint32_t ADC_CCR_VSENSESEL_Msk = 0x1U << ADC_CCR_VSENSESEL_Pos;
constexpr uint32_t ADC_CCR_VSENSESEL = ADC_CCR_VSENSESEL_Msk;
constexpr uint32_t ADC_CCR_VBATSEL_Pos = 24U;
constexpr uint32_t ADC_CCR_VBATSEL_Msk = 0x1U << ADC_CCR_VBATSEL_Pos;
constexpr uint32_t ADC_CCR_VBATSEL = ADC_CCR_VBATSEL_Msk;
