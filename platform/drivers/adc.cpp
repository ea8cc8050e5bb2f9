// ADC control steps, calibration and interrupt entry at register level.
#include "adc_control.h"
#include "platform/hal.h"

namespace {
// [ms] the regulator needs 20 us to start; the tick cannot time less than one tick.
constexpr uint32_t kAdcRegulatorStartupMs = 1U;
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
    return (Adc_WaitCrClear(adc, ADC_CR_ADCAL, ADC_CALIBRATION_TIMEOUT_MS) == HAL_OK) ? HAL_OK
                                                                                      : HAL_ERROR;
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
