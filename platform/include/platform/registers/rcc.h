// RCC, the reset and clock control: register block, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

struct RCC_TypeDef {
    reg32_t CR;             // 0x00
    uint32_t RESERVED0[1];  // 0x04
    reg32_t CFGR;           // 0x08
    reg32_t PLLCFGR;        // 0x0C
    uint32_t RESERVED1[2];  // 0x10..0x14
    reg32_t CIER;           // 0x18
    reg32_t CIFR;           // 0x1C
    reg32_t CICR;           // 0x20
    uint32_t RESERVED5[9];  // 0x24..0x44
    reg32_t AHB1ENR;        // 0x48
    reg32_t AHB2ENR;        // 0x4C
    uint32_t RESERVED2[2];  // 0x50..0x54
    reg32_t APB1ENR1;       // 0x58
    uint32_t RESERVED3[1];  // 0x5C
    reg32_t APB2ENR;        // 0x60
    uint32_t RESERVED4[9];  // 0x64..0x84
    reg32_t CCIPR;          // 0x88
};

static_assert(offsetof(RCC_TypeDef, CR) == 0x00);
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x08);
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == 0x0C);
static_assert(offsetof(RCC_TypeDef, CIER) == 0x18);
static_assert(offsetof(RCC_TypeDef, CIFR) == 0x1C);
static_assert(offsetof(RCC_TypeDef, CICR) == 0x20);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x48);
static_assert(offsetof(RCC_TypeDef, AHB2ENR) == 0x4C);
static_assert(offsetof(RCC_TypeDef, APB1ENR1) == 0x58);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x60);
static_assert(offsetof(RCC_TypeDef, CCIPR) == 0x88);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern RCC_TypeDef rcc;
}
#define RCC (&::sim::blocks::rcc)
#else
#define RCC (reinterpret_cast<RCC_TypeDef*>(RCC_BASE))
#endif

// CR
constexpr uint32_t RCC_CR_HSION_Pos = 8U;
constexpr uint32_t RCC_CR_HSION_Msk = 0x1U << RCC_CR_HSION_Pos;
constexpr uint32_t RCC_CR_HSION = RCC_CR_HSION_Msk;
constexpr uint32_t RCC_CR_HSIRDY_Pos = 10U;
constexpr uint32_t RCC_CR_HSIRDY_Msk = 0x1U << RCC_CR_HSIRDY_Pos;
constexpr uint32_t RCC_CR_HSIRDY = RCC_CR_HSIRDY_Msk;
constexpr uint32_t RCC_CR_HSEON_Pos = 16U;
constexpr uint32_t RCC_CR_HSEON_Msk = 0x1U << RCC_CR_HSEON_Pos;
constexpr uint32_t RCC_CR_HSEON = RCC_CR_HSEON_Msk;
constexpr uint32_t RCC_CR_HSERDY_Pos = 17U;
constexpr uint32_t RCC_CR_HSERDY_Msk = 0x1U << RCC_CR_HSERDY_Pos;
constexpr uint32_t RCC_CR_HSERDY = RCC_CR_HSERDY_Msk;
constexpr uint32_t RCC_CR_HSEBYP_Pos = 18U;
constexpr uint32_t RCC_CR_HSEBYP_Msk = 0x1U << RCC_CR_HSEBYP_Pos;
constexpr uint32_t RCC_CR_HSEBYP = RCC_CR_HSEBYP_Msk;
// The clock security system: set only, until a reset.
constexpr uint32_t RCC_CR_CSSON_Pos = 19U;
constexpr uint32_t RCC_CR_CSSON_Msk = 0x1U << RCC_CR_CSSON_Pos;
constexpr uint32_t RCC_CR_CSSON = RCC_CR_CSSON_Msk;
// The hardware won't let PLLON be cleared while the PLL drives the system clock; move SW to
// another source first.
constexpr uint32_t RCC_CR_PLLON_Pos = 24U;
constexpr uint32_t RCC_CR_PLLON_Msk = 0x1U << RCC_CR_PLLON_Pos;
constexpr uint32_t RCC_CR_PLLON = RCC_CR_PLLON_Msk;
constexpr uint32_t RCC_CR_PLLRDY_Pos = 25U;
constexpr uint32_t RCC_CR_PLLRDY_Msk = 0x1U << RCC_CR_PLLRDY_Pos;
constexpr uint32_t RCC_CR_PLLRDY = RCC_CR_PLLRDY_Msk;

// CFGR
constexpr uint32_t RCC_CFGR_SW_Pos = 0U;
// Clear the whole field before setting a new code. ORing HSE (0x2) onto HSI (0x1) would give 0x3,
// which selects the PLL.
constexpr uint32_t RCC_CFGR_SW_Msk = 0x3U << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SW = RCC_CFGR_SW_Msk;
constexpr uint32_t RCC_CFGR_SW_0 = 0x1U << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SW_1 = 0x2U << RCC_CFGR_SW_Pos;
// SWS is read-only and follows SW once the switch has really happened. Compare it with the SWS
// codes, not the SW ones: the PLL reads back as 0xC here but is written as 0x3.
constexpr uint32_t RCC_CFGR_SWS_Pos = 2U;
constexpr uint32_t RCC_CFGR_SWS_Msk = 0x3U << RCC_CFGR_SWS_Pos;
constexpr uint32_t RCC_CFGR_SWS = RCC_CFGR_SWS_Msk;
constexpr uint32_t RCC_CFGR_SWS_0 = 0x1U << RCC_CFGR_SWS_Pos;
constexpr uint32_t RCC_CFGR_SWS_1 = 0x2U << RCC_CFGR_SWS_Pos;
// Codes below 0x8 leave the clock undivided, so the top bit turns division on and the lower three
// choose the ratio.
constexpr uint32_t RCC_CFGR_HPRE_Pos = 4U;
constexpr uint32_t RCC_CFGR_HPRE_Msk = 0xFU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_HPRE = RCC_CFGR_HPRE_Msk;
constexpr uint32_t RCC_CFGR_HPRE_0 = 0x1U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_HPRE_1 = 0x2U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_HPRE_2 = 0x4U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_CFGR_HPRE_3 = 0x8U << RCC_CFGR_HPRE_Pos;
// Equals HPRE_3 alone, 0x80 in the register.
constexpr uint32_t RCC_CFGR_HPRE_DIV2 = 0x8U << RCC_CFGR_HPRE_Pos;  // AHB = SYSCLK / 2
// PPRE1 and PPRE2 share one coding: below 0x4 there is no division, and 0x4 to 0x7 divide by 2, 4,
// 8 and 16. For APB1, code 0x5 becomes 0x500 and divides by 4.
constexpr uint32_t RCC_CFGR_PPRE1_Pos = 8U;
constexpr uint32_t RCC_CFGR_PPRE1_Msk = 0x7U << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE1 = RCC_CFGR_PPRE1_Msk;
constexpr uint32_t RCC_CFGR_PPRE1_0 = 0x1U << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE1_1 = 0x2U << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE1_2 = 0x4U << RCC_CFGR_PPRE1_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_Pos = 11U;
constexpr uint32_t RCC_CFGR_PPRE2_Msk = 0x7U << RCC_CFGR_PPRE2_Pos;
constexpr uint32_t RCC_CFGR_PPRE2 = RCC_CFGR_PPRE2_Msk;
constexpr uint32_t RCC_CFGR_PPRE2_0 = 0x1U << RCC_CFGR_PPRE2_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_1 = 0x2U << RCC_CFGR_PPRE2_Pos;
constexpr uint32_t RCC_CFGR_PPRE2_2 = 0x4U << RCC_CFGR_PPRE2_Pos;
// SW and SWS codes: the system clock source selected and the one in use.
constexpr uint32_t RCC_CFGR_SW_HSI = 0x1U << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SW_HSE = 0x2U << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SW_PLL = 0x3U << RCC_CFGR_SW_Pos;
constexpr uint32_t RCC_CFGR_SWS_HSI = 0x1U << RCC_CFGR_SWS_Pos;
constexpr uint32_t RCC_CFGR_SWS_HSE = 0x2U << RCC_CFGR_SWS_Pos;
constexpr uint32_t RCC_CFGR_SWS_PLL = 0x3U << RCC_CFGR_SWS_Pos;

// PLLCFGR. PLLM divides by M + 1; PLLQ and PLLR divide by 2, 4, 6, 8 for 00..11; PLLPDIV
// divides by 2..31, and 0 leaves the P divider to the PLLP bit (0: /7, 1: /17).
constexpr uint32_t RCC_PLLCFGR_PLLSRC_Pos = 0U;
// PLLSRC, M and N apply to all three outputs, and the hardware accepts changes to them only while
// the PLL is stopped.
constexpr uint32_t RCC_PLLCFGR_PLLSRC_Msk = 0x3U << RCC_PLLCFGR_PLLSRC_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLSRC = RCC_PLLCFGR_PLLSRC_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLSRC_0 = 0x1U << RCC_PLLCFGR_PLLSRC_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLSRC_1 = 0x2U << RCC_PLLCFGR_PLLSRC_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLM_Pos = 4U;
// The code is one less than the divisor: for a 24 MHz source, code 5 divides by 6 and feeds 4 MHz
// to the multiplier.
constexpr uint32_t RCC_PLLCFGR_PLLM_Msk = 0xFU << RCC_PLLCFGR_PLLM_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLM = RCC_PLLCFGR_PLLM_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLM_0 = 0x1U << RCC_PLLCFGR_PLLM_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLM_1 = 0x2U << RCC_PLLCFGR_PLLM_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLM_2 = 0x4U << RCC_PLLCFGR_PLLM_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLM_3 = 0x8U << RCC_PLLCFGR_PLLM_Pos;
// Unlike M, N is stored as the multiplier itself. With a 4 MHz input, 85 (0x5500 in place) gives a
// 340 MHz VCO, which the R divider at code 0 halves to 170 MHz.
constexpr uint32_t RCC_PLLCFGR_PLLN_Pos = 8U;
constexpr uint32_t RCC_PLLCFGR_PLLN_Msk = 0x7FU << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN = RCC_PLLCFGR_PLLN_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLN_0 = 0x1U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_1 = 0x2U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_2 = 0x4U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_3 = 0x8U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_4 = 0x10U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_5 = 0x20U << RCC_PLLCFGR_PLLN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLN_6 = 0x40U << RCC_PLLCFGR_PLLN_Pos;
// Each PLL output has its own enable; P is the one ADC12SEL can choose, so it must be on for that
// choice to deliver a clock.
constexpr uint32_t RCC_PLLCFGR_PLLPEN_Pos = 16U;
constexpr uint32_t RCC_PLLCFGR_PLLPEN_Msk = 0x1U << RCC_PLLCFGR_PLLPEN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPEN = RCC_PLLCFGR_PLLPEN_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLP_Pos = 17U;
constexpr uint32_t RCC_PLLCFGR_PLLP_Msk = 0x1U << RCC_PLLCFGR_PLLP_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLP = RCC_PLLCFGR_PLLP_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLQEN_Pos = 20U;
constexpr uint32_t RCC_PLLCFGR_PLLQEN_Msk = 0x1U << RCC_PLLCFGR_PLLQEN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLQEN = RCC_PLLCFGR_PLLQEN_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLQ_Pos = 21U;
constexpr uint32_t RCC_PLLCFGR_PLLQ_Msk = 0x3U << RCC_PLLCFGR_PLLQ_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLQ = RCC_PLLCFGR_PLLQ_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLQ_0 = 0x1U << RCC_PLLCFGR_PLLQ_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLQ_1 = 0x2U << RCC_PLLCFGR_PLLQ_Pos;
// R is the output that SW_PLL selects, so it has to be enabled before the system clock switches to
// the PLL.
constexpr uint32_t RCC_PLLCFGR_PLLREN_Pos = 24U;
constexpr uint32_t RCC_PLLCFGR_PLLREN_Msk = 0x1U << RCC_PLLCFGR_PLLREN_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLREN = RCC_PLLCFGR_PLLREN_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLR_Pos = 25U;
constexpr uint32_t RCC_PLLCFGR_PLLR_Msk = 0x3U << RCC_PLLCFGR_PLLR_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLR = RCC_PLLCFGR_PLLR_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLR_0 = 0x1U << RCC_PLLCFGR_PLLR_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLR_1 = 0x2U << RCC_PLLCFGR_PLLR_Pos;
// The five bits end at bit 31, so the constants must stay unsigned: the mask is 0xF8000000. A
// nonzero code overrides PLLP.
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_Pos = 27U;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_Msk = 0x1FU << RCC_PLLCFGR_PLLPDIV_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV = RCC_PLLCFGR_PLLPDIV_Msk;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_0 = 0x1U << RCC_PLLCFGR_PLLPDIV_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_1 = 0x2U << RCC_PLLCFGR_PLLPDIV_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_2 = 0x4U << RCC_PLLCFGR_PLLPDIV_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_3 = 0x8U << RCC_PLLCFGR_PLLPDIV_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLPDIV_4 = 0x10U << RCC_PLLCFGR_PLLPDIV_Pos;
// Codes 0 and 1 give the PLL no clock, so both usable sources have the upper bit set.
constexpr uint32_t RCC_PLLCFGR_PLLSRC_HSI = 0x2U << RCC_PLLCFGR_PLLSRC_Pos;
constexpr uint32_t RCC_PLLCFGR_PLLSRC_HSE = 0x3U << RCC_PLLCFGR_PLLSRC_Pos;

// CIFR: CSSF, the crystal failed with the clock security system on (it holds the NMI
// pending); CICR: CSSC clears it.
constexpr uint32_t RCC_CIFR_CSSF_Pos = 8U;
constexpr uint32_t RCC_CIFR_CSSF_Msk = 0x1U << RCC_CIFR_CSSF_Pos;
constexpr uint32_t RCC_CIFR_CSSF = RCC_CIFR_CSSF_Msk;
constexpr uint32_t RCC_CICR_CSSC_Pos = 8U;
constexpr uint32_t RCC_CICR_CSSC_Msk = 0x1U << RCC_CICR_CSSC_Pos;
constexpr uint32_t RCC_CICR_CSSC = RCC_CICR_CSSC_Msk;

// AHB2ENR
constexpr uint32_t RCC_AHB2ENR_GPIOAEN_Pos = 0U;
// Port enable bits follow the letters, A at bit 0 to G at bit 6. Allow a short delay after setting
// one, commonly by reading the register back, before touching the port.
constexpr uint32_t RCC_AHB2ENR_GPIOAEN_Msk = 0x1U << RCC_AHB2ENR_GPIOAEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOAEN = RCC_AHB2ENR_GPIOAEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIOBEN_Pos = 1U;
constexpr uint32_t RCC_AHB2ENR_GPIOBEN_Msk = 0x1U << RCC_AHB2ENR_GPIOBEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOBEN = RCC_AHB2ENR_GPIOBEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIOCEN_Pos = 2U;
constexpr uint32_t RCC_AHB2ENR_GPIOCEN_Msk = 0x1U << RCC_AHB2ENR_GPIOCEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOCEN = RCC_AHB2ENR_GPIOCEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIODEN_Pos = 3U;
constexpr uint32_t RCC_AHB2ENR_GPIODEN_Msk = 0x1U << RCC_AHB2ENR_GPIODEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIODEN = RCC_AHB2ENR_GPIODEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIOEEN_Pos = 4U;
constexpr uint32_t RCC_AHB2ENR_GPIOEEN_Msk = 0x1U << RCC_AHB2ENR_GPIOEEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOEEN = RCC_AHB2ENR_GPIOEEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIOFEN_Pos = 5U;
constexpr uint32_t RCC_AHB2ENR_GPIOFEN_Msk = 0x1U << RCC_AHB2ENR_GPIOFEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOFEN = RCC_AHB2ENR_GPIOFEN_Msk;
constexpr uint32_t RCC_AHB2ENR_GPIOGEN_Pos = 6U;
constexpr uint32_t RCC_AHB2ENR_GPIOGEN_Msk = 0x1U << RCC_AHB2ENR_GPIOGEN_Pos;
constexpr uint32_t RCC_AHB2ENR_GPIOGEN = RCC_AHB2ENR_GPIOGEN_Msk;
// One bit clocks the registers of both ADC1 and ADC2, so clearing it stops the pair.
constexpr uint32_t RCC_AHB2ENR_ADC12EN_Pos = 13U;
constexpr uint32_t RCC_AHB2ENR_ADC12EN_Msk = 0x1U << RCC_AHB2ENR_ADC12EN_Pos;
constexpr uint32_t RCC_AHB2ENR_ADC12EN = RCC_AHB2ENR_ADC12EN_Msk;

// APB1ENR1
constexpr uint32_t RCC_APB1ENR1_USART2EN_Pos = 17U;
constexpr uint32_t RCC_APB1ENR1_USART2EN_Msk = 0x1U << RCC_APB1ENR1_USART2EN_Pos;
constexpr uint32_t RCC_APB1ENR1_USART2EN = RCC_APB1ENR1_USART2EN_Msk;
// Needed before any access to PWR, such as changing R1MODE for boost mode.
constexpr uint32_t RCC_APB1ENR1_PWREN_Pos = 28U;
constexpr uint32_t RCC_APB1ENR1_PWREN_Msk = 0x1U << RCC_APB1ENR1_PWREN_Pos;
constexpr uint32_t RCC_APB1ENR1_PWREN = RCC_APB1ENR1_PWREN_Msk;

// APB2ENR
constexpr uint32_t RCC_APB2ENR_SYSCFGEN_Pos = 0U;
constexpr uint32_t RCC_APB2ENR_SYSCFGEN_Msk = 0x1U << RCC_APB2ENR_SYSCFGEN_Pos;
constexpr uint32_t RCC_APB2ENR_SYSCFGEN = RCC_APB2ENR_SYSCFGEN_Msk;
constexpr uint32_t RCC_APB2ENR_TIM1EN_Pos = 11U;
constexpr uint32_t RCC_APB2ENR_TIM1EN_Msk = 0x1U << RCC_APB2ENR_TIM1EN_Pos;
constexpr uint32_t RCC_APB2ENR_TIM1EN = RCC_APB2ENR_TIM1EN_Msk;
constexpr uint32_t RCC_APB2ENR_SPI1EN_Pos = 12U;
constexpr uint32_t RCC_APB2ENR_SPI1EN_Msk = 0x1U << RCC_APB2ENR_SPI1EN_Pos;
constexpr uint32_t RCC_APB2ENR_SPI1EN = RCC_APB2ENR_SPI1EN_Msk;

// CCIPR. USART2SEL: 00 PCLK1, 01 SYSCLK, 10 HSI16, 11 LSE. ADC12SEL: 00 no clock, 01 PLL P
// output, 10 SYSCLK.
constexpr uint32_t RCC_CCIPR_USART2SEL_Pos = 2U;
// The numbered names are bits, not source numbers: HSI16 is code 2, so USART2SEL_1 alone (0x8),
// and LSE needs both bits. A source other than PCLK1 keeps the baud rate independent of PPRE1.
constexpr uint32_t RCC_CCIPR_USART2SEL_Msk = 0x3U << RCC_CCIPR_USART2SEL_Pos;
constexpr uint32_t RCC_CCIPR_USART2SEL = RCC_CCIPR_USART2SEL_Msk;
constexpr uint32_t RCC_CCIPR_USART2SEL_0 = 0x1U << RCC_CCIPR_USART2SEL_Pos;
constexpr uint32_t RCC_CCIPR_USART2SEL_1 = 0x2U << RCC_CCIPR_USART2SEL_Pos;
// The reset code 0 selects no clock, so ADC12EN alone doesn't supply this one. ADC12SEL_0 picks
// the PLL P output and ADC12SEL_1 picks SYSCLK.
constexpr uint32_t RCC_CCIPR_ADC12SEL_Pos = 28U;
constexpr uint32_t RCC_CCIPR_ADC12SEL_Msk = 0x3U << RCC_CCIPR_ADC12SEL_Pos;
constexpr uint32_t RCC_CCIPR_ADC12SEL = RCC_CCIPR_ADC12SEL_Msk;
constexpr uint32_t RCC_CCIPR_ADC12SEL_0 = 0x1U << RCC_CCIPR_ADC12SEL_Pos;
constexpr uint32_t RCC_CCIPR_ADC12SEL_1 = 0x2U << RCC_CCIPR_ADC12SEL_Pos;
