// ADC: the handle with its set-up record, and the calibration.
//
// The set-up, the injected group and their models come with the current-sampling work;
// their constants and operations are added here in the same style.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/adc.h"

// Clock of the conversions: asynchronous (the kernel clock RCC selects) or the AHB clock
// divided by 1, 2 or 4 (the common CCR.CKMODE codes in place).
constexpr uint32_t ADC_CLOCK_ASYNC_DIV1 = 0x0U;
constexpr uint32_t ADC_CLOCK_SYNC_PCLK_DIV1 = 0x1U << ADC_CCR_CKMODE_Pos;
constexpr uint32_t ADC_CLOCK_SYNC_PCLK_DIV2 = 0x2U << ADC_CCR_CKMODE_Pos;
constexpr uint32_t ADC_CLOCK_SYNC_PCLK_DIV4 = 0x3U << ADC_CCR_CKMODE_Pos;

constexpr uint32_t ADC_RESOLUTION_12B = 0x0U;
constexpr uint32_t ADC_DATAALIGN_RIGHT = 0x0U;
constexpr uint32_t ADC_SCAN_DISABLE = 0x0U;
constexpr uint32_t ADC_SCAN_ENABLE = 0x1U;
constexpr uint32_t ADC_EOC_SINGLE_CONV = ADC_ISR_EOC;
constexpr uint32_t ADC_EOC_SEQ_CONV = ADC_ISR_EOS;
constexpr uint32_t ADC_OVR_DATA_PRESERVED = 0x0U;
// Regular group started by software, without an external trigger edge.
constexpr uint32_t ADC_SOFTWARE_START = 0x0U;
constexpr uint32_t ADC_EXTERNALTRIGCONVEDGE_NONE = 0x0U;

struct ADC_InitTypeDef {
    uint32_t ClockPrescaler;  // ADC_CLOCK_*
    uint32_t Resolution;      // ADC_RESOLUTION_*
    uint32_t DataAlign;       // ADC_DATAALIGN_*
    uint32_t GainCompensation;
    uint32_t ScanConvMode;  // ADC_SCAN_*
    uint32_t EOCSelection;  // ADC_EOC_*
    FunctionalState LowPowerAutoWait;
    FunctionalState ContinuousConvMode;
    uint32_t NbrOfConversion;
    FunctionalState DiscontinuousConvMode;
    uint32_t ExternalTrigConv;      // ADC_SOFTWARE_START or a trigger
    uint32_t ExternalTrigConvEdge;  // ADC_EXTERNALTRIGCONVEDGE_*
    FunctionalState DMAContinuousRequests;
    uint32_t Overrun;  // ADC_OVR_*
    FunctionalState OversamplingMode;
};

struct ADC_HandleTypeDef {
    ADC_TypeDef* Instance;
    ADC_InitTypeDef Init;
};

// Input modes of a channel, and of the calibration.
constexpr uint32_t ADC_SINGLE_ENDED = 0x0U;
constexpr uint32_t ADC_DIFFERENTIAL_ENDED = 0x1U;

// [ms] longest waits: the calibration takes 116 ADC clock cycles (under 0.1 ms at any
// usable ADC clock), a disable a few.
constexpr uint32_t ADC_CALIBRATION_TIMEOUT_MS = 10U;
constexpr uint32_t ADC_DISABLE_TIMEOUT_MS = 2U;

// Calibrates the disabled ADC for single-ended or differential inputs: leaves deep
// power-down, starts the voltage regulator and waits for it, then runs the calibration.
// HAL_ERROR when the ADC does not answer (its bus clock is off), is converting, or the
// calibration does not end within ADC_CALIBRATION_TIMEOUT_MS (no ADC clock).
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc, uint32_t SingleDiff);

// Interrupt entry of the ADC: clears the flags of the interrupt sources that are
// enabled in IER and no other (the firmware polls every flag and enables no source).
void HAL_ADC_IRQHandler(ADC_HandleTypeDef* hadc);
