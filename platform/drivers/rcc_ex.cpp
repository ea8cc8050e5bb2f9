// Peripheral kernel clock selection.
#include "platform/hal.h"

// Routes kernel clocks to USART2 and ADC12 through their selector fields in CCIPR. The requested
// selections are checked before the first register write, so a rejected call changes nothing and a
// request for both is not left half applied. A peripheral that is not requested keeps its clock.
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(const RCC_PeriphCLKInitTypeDef* PeriphClkInit)
{
    constexpr uint32_t kOffered = RCC_PERIPHCLK_USART2 | RCC_PERIPHCLK_ADC12;
    if (PeriphClkInit == nullptr || (PeriphClkInit->PeriphClockSelection & ~kOffered) != 0U) {
        return HAL_ERROR;
    }
    const RCC_PeriphCLKInitTypeDef& init = *PeriphClkInit;
    const bool usart2 = (init.PeriphClockSelection & RCC_PERIPHCLK_USART2) != 0U;
    const bool adc12 = (init.PeriphClockSelection & RCC_PERIPHCLK_ADC12) != 0U;
    // The LSE is not fitted on this board; ADC12SEL 11 is reserved.
    if (usart2 && init.Usart2ClockSelection != RCC_USART2CLKSOURCE_PCLK1 &&
        init.Usart2ClockSelection != RCC_USART2CLKSOURCE_SYSCLK &&
        init.Usart2ClockSelection != RCC_USART2CLKSOURCE_HSI) {
        return HAL_ERROR;
    }
    if (adc12 && init.Adc12ClockSelection != RCC_ADC12CLKSOURCE_NONE &&
        init.Adc12ClockSelection != RCC_ADC12CLKSOURCE_PLL &&
        init.Adc12ClockSelection != RCC_ADC12CLKSOURCE_SYSCLK) {
        return HAL_ERROR;
    }
    if (usart2) {
        RCC->CCIPR = (RCC->CCIPR & ~RCC_CCIPR_USART2SEL_Msk) | init.Usart2ClockSelection;
    }
    if (adc12) {
        // The PLL's P output is enabled before the selector moves to it. Rcc_ConfigurePll clears
        // this enable when it reprograms the PLL, so that has to come first.
        if (init.Adc12ClockSelection == RCC_ADC12CLKSOURCE_PLL) {
            RCC->PLLCFGR |= RCC_PLLCFGR_PLLPEN;
        }
        RCC->CCIPR = (RCC->CCIPR & ~RCC_CCIPR_ADC12SEL_Msk) | init.Adc12ClockSelection;
    }
    return HAL_OK;
}
