// Clock tree: oscillators and PLL, system and bus clocks, peripheral kernel clocks and
// the peripheral clock enables.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/rcc.h"

// Oscillators to configure (OR of them).
constexpr uint32_t RCC_OSCILLATORTYPE_NONE = 0x0U;
constexpr uint32_t RCC_OSCILLATORTYPE_HSE = 0x1U;
constexpr uint32_t RCC_OSCILLATORTYPE_HSI = 0x2U;

constexpr uint32_t RCC_HSE_OFF = 0x0U;
constexpr uint32_t RCC_HSE_ON = RCC_CR_HSEON;
constexpr uint32_t RCC_HSE_BYPASS = RCC_CR_HSEBYP | RCC_CR_HSEON;

constexpr uint32_t RCC_HSI_OFF = 0x0U;
constexpr uint32_t RCC_HSI_ON = RCC_CR_HSION;

constexpr uint32_t RCC_PLL_NONE = 0x0U;  // the PLL is left as it is
constexpr uint32_t RCC_PLL_OFF = 0x1U;
constexpr uint32_t RCC_PLL_ON = 0x2U;

constexpr uint32_t RCC_PLLSOURCE_NONE = 0x0U;
constexpr uint32_t RCC_PLLSOURCE_HSI = RCC_PLLCFGR_PLLSRC_HSI;
constexpr uint32_t RCC_PLLSOURCE_HSE = RCC_PLLCFGR_PLLSRC_HSE;

// The PLL dividers are the division factors themselves: M 1..16, N 8..127, P 2..31,
// Q and R 2, 4, 6 or 8.
constexpr uint32_t RCC_PLLM_DIV1 = 1U;
constexpr uint32_t RCC_PLLM_DIV2 = 2U;
constexpr uint32_t RCC_PLLM_DIV3 = 3U;
constexpr uint32_t RCC_PLLM_DIV4 = 4U;
constexpr uint32_t RCC_PLLM_DIV5 = 5U;
constexpr uint32_t RCC_PLLM_DIV6 = 6U;
constexpr uint32_t RCC_PLLM_DIV7 = 7U;
constexpr uint32_t RCC_PLLM_DIV8 = 8U;
constexpr uint32_t RCC_PLLM_DIV9 = 9U;
constexpr uint32_t RCC_PLLM_DIV10 = 10U;
constexpr uint32_t RCC_PLLM_DIV11 = 11U;
constexpr uint32_t RCC_PLLM_DIV12 = 12U;
constexpr uint32_t RCC_PLLM_DIV13 = 13U;
constexpr uint32_t RCC_PLLM_DIV14 = 14U;
constexpr uint32_t RCC_PLLM_DIV15 = 15U;
constexpr uint32_t RCC_PLLM_DIV16 = 16U;
constexpr uint32_t RCC_PLLP_DIV2 = 2U;
constexpr uint32_t RCC_PLLP_DIV7 = 7U;
constexpr uint32_t RCC_PLLP_DIV17 = 17U;
constexpr uint32_t RCC_PLLQ_DIV2 = 2U;
constexpr uint32_t RCC_PLLQ_DIV4 = 4U;
constexpr uint32_t RCC_PLLQ_DIV6 = 6U;
constexpr uint32_t RCC_PLLQ_DIV8 = 8U;
constexpr uint32_t RCC_PLLR_DIV2 = 2U;
constexpr uint32_t RCC_PLLR_DIV4 = 4U;
constexpr uint32_t RCC_PLLR_DIV6 = 6U;
constexpr uint32_t RCC_PLLR_DIV8 = 8U;

struct RCC_PLLInitTypeDef {
    uint32_t PLLState;   // RCC_PLL_NONE, RCC_PLL_OFF, RCC_PLL_ON
    uint32_t PLLSource;  // RCC_PLLSOURCE_*
    uint32_t PLLM;
    uint32_t PLLN;
    uint32_t PLLP;
    uint32_t PLLQ;
    uint32_t PLLR;
};

struct RCC_OscInitTypeDef {
    uint32_t OscillatorType;  // RCC_OSCILLATORTYPE_* to configure; the others are left alone
    uint32_t HSEState;        // RCC_HSE_*
    uint32_t HSIState;        // RCC_HSI_*
    RCC_PLLInitTypeDef PLL;
};

// Clocks to configure (OR of them).
constexpr uint32_t RCC_CLOCKTYPE_SYSCLK = 0x1U;
constexpr uint32_t RCC_CLOCKTYPE_HCLK = 0x2U;
constexpr uint32_t RCC_CLOCKTYPE_PCLK1 = 0x4U;
constexpr uint32_t RCC_CLOCKTYPE_PCLK2 = 0x8U;

// System clock sources: the CFGR.SW codes.
constexpr uint32_t RCC_SYSCLKSOURCE_HSI = RCC_CFGR_SW_HSI;
constexpr uint32_t RCC_SYSCLKSOURCE_HSE = RCC_CFGR_SW_HSE;
constexpr uint32_t RCC_SYSCLKSOURCE_PLLCLK = RCC_CFGR_SW_PLL;

// AHB dividers: the CFGR.HPRE codes in place.
constexpr uint32_t RCC_SYSCLK_DIV1 = 0x0U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV2 = 0x8U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV4 = 0x9U << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV8 = 0xAU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV16 = 0xBU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV64 = 0xCU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV128 = 0xDU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV256 = 0xEU << RCC_CFGR_HPRE_Pos;
constexpr uint32_t RCC_SYSCLK_DIV512 = 0xFU << RCC_CFGR_HPRE_Pos;

// APB dividers: the 3-bit PPRE codes (0xx /1, 100 /2, 101 /4, 110 /8, 111 /16), unshifted;
// the same codes serve PPRE1 and PPRE2.
constexpr uint32_t RCC_HCLK_DIV1 = 0x0U;
constexpr uint32_t RCC_HCLK_DIV2 = 0x4U;
constexpr uint32_t RCC_HCLK_DIV4 = 0x5U;
constexpr uint32_t RCC_HCLK_DIV8 = 0x6U;
constexpr uint32_t RCC_HCLK_DIV16 = 0x7U;

struct RCC_ClkInitTypeDef {
    uint32_t ClockType;       // RCC_CLOCKTYPE_* to configure
    uint32_t SYSCLKSource;    // RCC_SYSCLKSOURCE_*
    uint32_t AHBCLKDivider;   // RCC_SYSCLK_DIV*
    uint32_t APB1CLKDivider;  // RCC_HCLK_DIV*
    uint32_t APB2CLKDivider;  // RCC_HCLK_DIV*
};

// Peripheral kernel clocks to configure (OR of them).
constexpr uint32_t RCC_PERIPHCLK_USART2 = 0x00000002U;
constexpr uint32_t RCC_PERIPHCLK_ADC12 = 0x00008000U;

// CCIPR codes in place.
constexpr uint32_t RCC_USART2CLKSOURCE_PCLK1 = 0x0U << RCC_CCIPR_USART2SEL_Pos;
constexpr uint32_t RCC_USART2CLKSOURCE_SYSCLK = 0x1U << RCC_CCIPR_USART2SEL_Pos;
constexpr uint32_t RCC_USART2CLKSOURCE_HSI = 0x2U << RCC_CCIPR_USART2SEL_Pos;
constexpr uint32_t RCC_ADC12CLKSOURCE_NONE = 0x0U << RCC_CCIPR_ADC12SEL_Pos;
constexpr uint32_t RCC_ADC12CLKSOURCE_PLL = 0x1U << RCC_CCIPR_ADC12SEL_Pos;
constexpr uint32_t RCC_ADC12CLKSOURCE_SYSCLK = 0x2U << RCC_CCIPR_ADC12SEL_Pos;

struct RCC_PeriphCLKInitTypeDef {
    uint32_t PeriphClockSelection;  // RCC_PERIPHCLK_* to configure
    uint32_t Usart2ClockSelection;  // RCC_USART2CLKSOURCE_*
    uint32_t Adc12ClockSelection;   // RCC_ADC12CLKSOURCE_*
};

// [ms] longest waits for the clock hardware.
constexpr uint32_t RCC_HSI_TIMEOUT_MS = 2U;
constexpr uint32_t RCC_PLL_TIMEOUT_MS = 2U;
constexpr uint32_t RCC_CLOCKSWITCH_TIMEOUT_MS = 5000U;

// Configures the oscillators and the PLL named in the record. A crystal that is not
// ready within HSE_STARTUP_TIMEOUT gives HAL_TIMEOUT; a PLL in use as the system clock
// cannot be reconfigured (HAL_ERROR unless the request matches what runs).
HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* RCC_OscInitStruct);
// Sets the flash wait states (raised before a faster clock, lowered after a slower
// one), the AHB divider, the system clock source (HAL_TIMEOUT if the switch does not
// complete within RCC_CLOCKSWITCH_TIMEOUT_MS: the request is then withdrawn, SW back to
// the clock in use) and the APB dividers, then updates
// SystemCoreClock and re-times the tick.
HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* RCC_ClkInitStruct,
                                      uint32_t FLatency);
// Turns the clock security system on (CSSON, set only until a reset): from the moment the
// crystal is ready, its failure switches the system clock to HSI16, breaks TIM1 and raises
// the NMI.
void HAL_RCC_EnableCSS(void);
// Frequencies computed from the clock registers and HSE_VALUE (the clock tree as set,
// not a measurement). SYSCLK is the source the switch reports in use.
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

// Selects the kernel clocks named in the record.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(const RCC_PeriphCLKInitTypeDef* PeriphClkInit);

// Sets a peripheral's clock-enable bit and reads the register back, so the clock runs
// before the peripheral's first access.
inline void Rcc_EnableClock(reg32_t& enable_register, uint32_t enable_bit)
{
    enable_register |= enable_bit;
    (void)static_cast<uint32_t>(enable_register);
}

#define __HAL_RCC_GPIOA_CLK_ENABLE() Rcc_EnableClock(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() Rcc_EnableClock(RCC->AHB2ENR, RCC_AHB2ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() Rcc_EnableClock(RCC->AHB2ENR, RCC_AHB2ENR_GPIOCEN)
#define __HAL_RCC_GPIOF_CLK_ENABLE() Rcc_EnableClock(RCC->AHB2ENR, RCC_AHB2ENR_GPIOFEN)
#define __HAL_RCC_ADC12_CLK_ENABLE() Rcc_EnableClock(RCC->AHB2ENR, RCC_AHB2ENR_ADC12EN)
#define __HAL_RCC_USART2_CLK_ENABLE() Rcc_EnableClock(RCC->APB1ENR1, RCC_APB1ENR1_USART2EN)
#define __HAL_RCC_PWR_CLK_ENABLE() Rcc_EnableClock(RCC->APB1ENR1, RCC_APB1ENR1_PWREN)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() Rcc_EnableClock(RCC->APB2ENR, RCC_APB2ENR_SYSCFGEN)
#define __HAL_RCC_TIM1_CLK_ENABLE() Rcc_EnableClock(RCC->APB2ENR, RCC_APB2ENR_TIM1EN)
#define __HAL_RCC_SPI1_CLK_ENABLE() Rcc_EnableClock(RCC->APB2ENR, RCC_APB2ENR_SPI1EN)
