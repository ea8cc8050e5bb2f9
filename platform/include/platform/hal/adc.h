// ADC: the handle with its set-up record, the calibration, the multi-ADC mode and the
// injected group (configuration, start on its trigger, stop).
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
// usable ADC clock), an enable, a disable and a stop a few.
constexpr uint32_t ADC_CALIBRATION_TIMEOUT_MS = 10U;
constexpr uint32_t ADC_DISABLE_TIMEOUT_MS = 2U;
constexpr uint32_t ADC_ENABLE_TIMEOUT_MS = 2U;
constexpr uint32_t ADC_STOP_TIMEOUT_MS = 2U;

// Sets the ADC up from the record (calls HAL_ADC_MspInit first): leaves deep power-down
// and starts the voltage regulator, and selects the conversion clock in the common CCR.
// The settings offered are the ones the ADC has after reset (12-bit, right-aligned,
// single conversions started by software, data kept on overrun, no oversampling), so
// CFGR and CFGR2 keep their reset contents. HAL_ERROR for a setting not offered, or
// while the ADC is enabled.
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);
// Pins, kernel clock and bus clock of the ADC, supplied by the firmware.
void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc);

// Multi-ADC mode: ADC1 and ADC2 independent (common CCR.DUAL = 0) is the mode offered.
constexpr uint32_t ADC_MODE_INDEPENDENT = 0x0U;

struct ADC_MultiModeTypeDef {
    uint32_t Mode;              // ADC_MODE_*
    uint32_t DMAAccessMode;     // 0: no DMA in dual mode
    uint32_t TwoSamplingDelay;  // 0: dual-mode delay not used
};

HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef* hadc,
                                                   const ADC_MultiModeTypeDef* multimode);

// Input channels: their numbers (ADC1_IN1 is channel 1).
constexpr uint32_t ADC_CHANNEL_1 = 1U;
constexpr uint32_t ADC_CHANNEL_2 = 2U;
constexpr uint32_t ADC_CHANNEL_3 = 3U;
constexpr uint32_t ADC_CHANNEL_4 = 4U;
constexpr uint32_t ADC_CHANNEL_5 = 5U;
constexpr uint32_t ADC_CHANNEL_6 = 6U;
constexpr uint32_t ADC_CHANNEL_7 = 7U;
constexpr uint32_t ADC_CHANNEL_8 = 8U;
constexpr uint32_t ADC_CHANNEL_9 = 9U;
constexpr uint32_t ADC_CHANNEL_10 = 10U;
constexpr uint32_t ADC_CHANNEL_11 = 11U;
constexpr uint32_t ADC_CHANNEL_12 = 12U;
constexpr uint32_t ADC_CHANNEL_13 = 13U;
constexpr uint32_t ADC_CHANNEL_14 = 14U;
constexpr uint32_t ADC_CHANNEL_15 = 15U;
constexpr uint32_t ADC_CHANNEL_MAX = 18U;

// Ranks of the injected sequence: the result of rank n is in JDRn.
constexpr uint32_t ADC_INJECTED_RANK_1 = 1U;
constexpr uint32_t ADC_INJECTED_RANK_2 = 2U;
constexpr uint32_t ADC_INJECTED_RANK_3 = 3U;
constexpr uint32_t ADC_INJECTED_RANK_4 = 4U;

// Sampling times in ADC clock cycles: the SMPR codes.
constexpr uint32_t ADC_SAMPLETIME_2CYCLES_5 = 0x0U;
constexpr uint32_t ADC_SAMPLETIME_6CYCLES_5 = 0x1U;
constexpr uint32_t ADC_SAMPLETIME_12CYCLES_5 = 0x2U;
constexpr uint32_t ADC_SAMPLETIME_24CYCLES_5 = 0x3U;
constexpr uint32_t ADC_SAMPLETIME_47CYCLES_5 = 0x4U;
constexpr uint32_t ADC_SAMPLETIME_92CYCLES_5 = 0x5U;
constexpr uint32_t ADC_SAMPLETIME_247CYCLES_5 = 0x6U;
constexpr uint32_t ADC_SAMPLETIME_640CYCLES_5 = 0x7U;

// Offsets subtracted from a channel's result: none is the setting offered.
constexpr uint32_t ADC_OFFSET_NONE = 0x0U;

// Injected triggers: a JEXTSEL code in place, or the software start (no JSQR code).
constexpr uint32_t ADC_EXTERNALTRIGINJEC_T1_TRGO = 0x0U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_EXTERNALTRIGINJEC_T1_CC4 = 0x1U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_EXTERNALTRIGINJEC_T1_TRGO2 = 0x8U << ADC_JSQR_JEXTSEL_Pos;
constexpr uint32_t ADC_INJECTED_SOFTWARE_START = 0x80000000U;
// Trigger edges: the JEXTEN codes in place.
constexpr uint32_t ADC_EXTERNALTRIGINJECCONV_EDGE_NONE = 0x0U;
constexpr uint32_t ADC_EXTERNALTRIGINJECCONV_EDGE_RISING = ADC_JSQR_JEXTEN_0;
constexpr uint32_t ADC_EXTERNALTRIGINJECCONV_EDGE_FALLING = ADC_JSQR_JEXTEN_1;
constexpr uint32_t ADC_EXTERNALTRIGINJECCONV_EDGE_RISINGFALLING = ADC_JSQR_JEXTEN;

struct ADC_InjectionConfTypeDef {
    uint32_t InjectedChannel;                       // ADC_CHANNEL_*
    uint32_t InjectedRank;                          // ADC_INJECTED_RANK_*
    uint32_t InjectedSamplingTime;                  // ADC_SAMPLETIME_*
    uint32_t InjectedSingleDiff;                    // ADC_SINGLE_ENDED
    uint32_t InjectedOffsetNumber;                  // ADC_OFFSET_NONE
    uint32_t InjectedOffset;                        // 0
    uint32_t InjectedNbrOfConversion;               // length of the sequence, 1..4
    FunctionalState InjectedDiscontinuousConvMode;  // DISABLE
    FunctionalState AutoInjectedConv;               // DISABLE
    FunctionalState QueueInjectedContext;           // DISABLE
    uint32_t ExternalTrigInjecConv;      // ADC_EXTERNALTRIGINJEC_* or ADC_INJECTED_SOFTWARE_START
    uint32_t ExternalTrigInjecConvEdge;  // ADC_EXTERNALTRIGINJECCONV_EDGE_*
    FunctionalState InjecOversamplingMode;  // DISABLE
};

// One rank of the injected sequence: its channel and the sequence length and trigger in
// JSQR, the channel's sampling time in SMPR1/SMPR2. Only while no conversion is going on
// (ADSTART and JADSTART clear); the registers are written with the ADC enabled and ready
// (a disabled ADC is enabled for the writes and disabled again) and read back, so an ADC
// that did not take them is reported. HAL_ERROR otherwise, when the ADC cannot be enabled,
// or for a setting that is not offered (differential input, an offset, discontinuous,
// auto-injected or queued sequences, oversampling).
HAL_StatusTypeDef HAL_ADCEx_InjectedConfigChannel(ADC_HandleTypeDef* hadc,
                                                  const ADC_InjectionConfTypeDef* sConfigInjected);
// Enables the ADC if it is not (and waits for ADRDY), clears JEOC and JEOS and sets
// JADSTART: with a hardware trigger the sequence then runs at each trigger edge, with
// the software start at once. HAL_BUSY while an injected conversion is going on,
// HAL_ERROR when the ADC cannot be enabled.
HAL_StatusTypeDef HAL_ADCEx_InjectedStart(ADC_HandleTypeDef* hadc);
// Stops the injected conversions (JADSTP, then waits for JADSTART to clear) and, when
// no regular conversion is going on, disables the ADC. HAL_ERROR if either does not
// complete in time.
HAL_StatusTypeDef HAL_ADCEx_InjectedStop(ADC_HandleTypeDef* hadc);

// Calibrates the disabled ADC for single-ended or differential inputs: leaves deep
// power-down, starts the voltage regulator and waits for it, then runs the calibration.
// HAL_ERROR when the ADC does not answer (its bus clock is off), is converting, or the
// calibration does not end within ADC_CALIBRATION_TIMEOUT_MS (no ADC clock).
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc, uint32_t SingleDiff);

// Interrupt entry of the ADC: clears the flags of the interrupt sources that are
// enabled in IER and no other (the firmware polls every flag and enables no source).
void HAL_ADC_IRQHandler(ADC_HandleTypeDef* hadc);
