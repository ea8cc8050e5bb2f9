// The ADC's control steps shared by the calibration, the set-up and the injected group:
// waiting for CR bits to clear, the regulator start, enable and disable.
#pragma once

#include <cstdint>

#include "platform/hal.h"

// CR bits that start an action when written 1: a read-modify-write of CR must write them
// as 0, or it would start (or repeat) the action.
constexpr uint32_t kAdcCrActions = ADC_CR_ADEN | ADC_CR_ADDIS | ADC_CR_ADSTART | ADC_CR_JADSTART |
                                   ADC_CR_ADSTP | ADC_CR_JADSTP | ADC_CR_ADCAL;

// HAL_TIMEOUT if `bits` of CR are still set after `timeout_ms`.
HAL_StatusTypeDef Adc_WaitCrClear(const ADC_TypeDef* adc, uint32_t bits, uint32_t timeout_ms);
// Leaves deep power-down and starts the voltage regulator, then waits for it; nothing if
// it runs. HAL_ERROR when the ADC does not answer (its bus clock is off).
HAL_StatusTypeDef Adc_StartRegulator(ADC_TypeDef* adc);
// Disables an enabled ADC; HAL_ERROR while it converts.
HAL_StatusTypeDef Adc_Disable(ADC_TypeDef* adc);
// Enables a disabled, idle ADC and waits for ADRDY; HAL_ERROR if it is busy or not ready
// in time.
HAL_StatusTypeDef Adc_Enable(ADC_TypeDef* adc);
