// ADC control steps, calibration and interrupt entry at register level.
#include "adc_control.h"
#include "platform/hal.h"

namespace {
// [ms] the regulator needs 20 us to start; the tick cannot time less than one tick.
constexpr uint32_t kAdcRegulatorStartupMs = 1U;
// ADEN cannot be set during the 4 ADC clock cycles after the calibration ends.
constexpr uint32_t kAdcCalibrationToEnableCycles = 4U;
// [ms] the wait when the ADC clock's ratio to HCLK is not known here (a PLL kernel clock).
constexpr uint32_t kAdcUnknownClockWaitMs = 1U;

// Waits at least 4 cycles of the ADC clock after the calibration. A read of an ADC register
// takes at least one HCLK cycle, so 4 reads per HCLK cycles in an ADC clock cycle suffice.
void Adc_WaitAfterCalibration(const ADC_TypeDef* adc)
{
    const uint32_t ccr = ADC12_COMMON->CCR;
    const uint32_t ckmode = (ccr & ADC_CCR_CKMODE_Msk) >> ADC_CCR_CKMODE_Pos;
    uint32_t hclk_per_adc_cycle = 0U;
    if (ckmode != 0U) {
        hclk_per_adc_cycle = 1U << (ckmode - 1U);  // HCLK / 1, 2 or 4
    } else if ((RCC->CCIPR & RCC_CCIPR_ADC12SEL_Msk) == RCC_ADC12CLKSOURCE_SYSCLK) {
        constexpr uint32_t kAsyncDivisor[16] = {1U,  2U,  4U,   6U,   8U,   10U,  12U,  16U,
                                                32U, 64U, 128U, 256U, 256U, 256U, 256U, 256U};
        // The ADC clock rounded down: the wait rounds up.
        const uint32_t adc_hz = HAL_RCC_GetSysClockFreq() /
                                kAsyncDivisor[(ccr & ADC_CCR_PRESC_Msk) >> ADC_CCR_PRESC_Pos];
        if (adc_hz != 0U) {
            hclk_per_adc_cycle = (HAL_RCC_GetHCLKFreq() + adc_hz - 1U) / adc_hz;
        }
    }
    if (hclk_per_adc_cycle == 0U) {
        HAL_Delay(kAdcUnknownClockWaitMs);
        return;
    }
    for (uint32_t read = 0U; read < kAdcCalibrationToEnableCycles * hclk_per_adc_cycle; ++read) {
        (void)static_cast<uint32_t>(adc->CALFACT);
    }
}
}  // namespace

HAL_StatusTypeDef Adc_WaitCrClear(const ADC_TypeDef* adc, uint32_t bits, uint32_t timeout_ms)
{
    const uint32_t start = HAL_GetTick();
    while ((adc->CR & bits) != 0U) {
        if ((HAL_GetTick() - start) > timeout_ms) {
            return HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef Adc_Disable(ADC_TypeDef* adc)
{
    const uint32_t cr = adc->CR;
    if ((cr & ADC_CR_ADEN) == 0U) {
        return HAL_OK;
    }
    // A converting ADC must be stopped by its owner first.
    if ((cr & (ADC_CR_ADSTART | ADC_CR_JADSTART)) != 0U) {
        return HAL_ERROR;
    }
    adc->CR = (cr & ~kAdcCrActions) | ADC_CR_ADDIS;
    return Adc_WaitCrClear(adc, ADC_CR_ADEN, ADC_DISABLE_TIMEOUT_MS);
}

HAL_StatusTypeDef Adc_Enable(ADC_TypeDef* adc)
{
    const uint32_t cr = adc->CR;
    if ((cr & ADC_CR_ADEN) == 0U) {
        if ((cr & kAdcCrActions) != 0U) {
            return HAL_ERROR;  // calibrating or disabling
        }
        adc->ISR = ADC_ISR_ADRDY;
        adc->CR = cr | ADC_CR_ADEN;
    }
    // ADEN set is not enough: an ADC converts only once it has reported ready, and an
    // earlier enable may have timed out with ADEN left set.
    const uint32_t start = HAL_GetTick();
    while ((adc->ISR & ADC_ISR_ADRDY) == 0U) {
        if ((HAL_GetTick() - start) > ADC_ENABLE_TIMEOUT_MS) {
            // Disabled again, so the next enable starts afresh instead of finding ADEN set.
            (void)Adc_Disable(adc);
            return HAL_ERROR;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef Adc_StartRegulator(ADC_TypeDef* adc)
{
    if ((adc->CR & ADC_CR_ADVREGEN) != 0U) {
        return HAL_OK;
    }
    uint32_t cr = adc->CR & ~(kAdcCrActions | ADC_CR_DEEPPWD);
    adc->CR = cr;
    cr |= ADC_CR_ADVREGEN;
    adc->CR = cr;
    // An ADC without its bus clock ignores the write.
    if ((adc->CR & ADC_CR_ADVREGEN) == 0U) {
        return HAL_ERROR;
    }
    HAL_Delay(kAdcRegulatorStartupMs);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc, uint32_t SingleDiff)
{
    if (hadc == nullptr || hadc->Instance == nullptr ||
        (SingleDiff != ADC_SINGLE_ENDED && SingleDiff != ADC_DIFFERENTIAL_ENDED)) {
        return HAL_ERROR;
    }
    ADC_TypeDef* adc = hadc->Instance;
    if (Adc_Disable(adc) != HAL_OK || Adc_StartRegulator(adc) != HAL_OK) {
        return HAL_ERROR;
    }
    uint32_t cr = adc->CR & ~(kAdcCrActions | ADC_CR_ADCALDIF);
    if (SingleDiff == ADC_DIFFERENTIAL_ENDED) {
        cr |= ADC_CR_ADCALDIF;
    }
    adc->CR = cr;
    adc->CR = cr | ADC_CR_ADCAL;
    if (Adc_WaitCrClear(adc, ADC_CR_ADCAL, ADC_CALIBRATION_TIMEOUT_MS) != HAL_OK) {
        return HAL_ERROR;
    }
    // The next enable may follow at once.
    Adc_WaitAfterCalibration(adc);
    return HAL_OK;
}

void HAL_ADC_IRQHandler(ADC_HandleTypeDef* hadc)
{
    if (hadc == nullptr || hadc->Instance == nullptr) {
        return;
    }
    ADC_TypeDef* adc = hadc->Instance;
    // Each enable bit of IER sits at the position of its flag in ISR.
    const uint32_t pending = adc->ISR & adc->IER;
    if (pending != 0U) {
        adc->ISR = pending;
    }
}
