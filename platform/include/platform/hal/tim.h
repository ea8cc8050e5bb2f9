// Timers: the handle, the time base, the output channels in PWM mode, the master
// trigger, the break input and the break and dead-time set-up. The operations write the
// registers; they never start the counter or enable an output.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/tim.h"

// Counter modes: the CR1.DIR and CR1.CMS codes in place.
constexpr uint32_t TIM_COUNTERMODE_UP = 0x0U;
constexpr uint32_t TIM_COUNTERMODE_DOWN = TIM_CR1_DIR;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED1 = TIM_CR1_CMS_0;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED2 = TIM_CR1_CMS_1;
constexpr uint32_t TIM_COUNTERMODE_CENTERALIGNED3 = TIM_CR1_CMS;

// tDTS (dead-time and filter clock) as a multiple of the kernel clock: CR1.CKD in place.
constexpr uint32_t TIM_CLOCKDIVISION_DIV1 = 0x0U;
constexpr uint32_t TIM_CLOCKDIVISION_DIV2 = TIM_CR1_CKD_0;
constexpr uint32_t TIM_CLOCKDIVISION_DIV4 = TIM_CR1_CKD_1;

constexpr uint32_t TIM_AUTORELOAD_PRELOAD_DISABLE = 0x0U;
constexpr uint32_t TIM_AUTORELOAD_PRELOAD_ENABLE = TIM_CR1_ARPE;

struct TIM_Base_InitTypeDef {
    uint32_t Prescaler;          // counter clock = kernel clock / (Prescaler + 1)
    uint32_t CounterMode;        // TIM_COUNTERMODE_*
    uint32_t Period;             // ARR, 1..0xFFFF
    uint32_t ClockDivision;      // TIM_CLOCKDIVISION_*
    uint32_t RepetitionCounter;  // RCR: an update event every RCR + 1 over/underflows
    uint32_t AutoReloadPreload;  // TIM_AUTORELOAD_PRELOAD_*
};

struct TIM_HandleTypeDef {
    TIM_TypeDef* Instance;
    TIM_Base_InitTypeDef Init;
};

// Clock source of the counter. Only the internal (kernel) clock is offered: the slave
// mode controller and the external clock modes stay off.
constexpr uint32_t TIM_CLOCKSOURCE_INTERNAL = 0x1U;

struct TIM_ClockConfigTypeDef {
    uint32_t ClockSource;  // TIM_CLOCKSOURCE_*
    uint32_t ClockPolarity;
    uint32_t ClockPrescaler;
    uint32_t ClockFilter;
};

// TRGO sources: the CR2.MMS codes in place.
constexpr uint32_t TIM_TRGO_RESET = 0x0U;
constexpr uint32_t TIM_TRGO_ENABLE = TIM_CR2_MMS_0;
constexpr uint32_t TIM_TRGO_UPDATE = TIM_CR2_MMS_1;
constexpr uint32_t TIM_TRGO_OC1 = TIM_CR2_MMS_1 | TIM_CR2_MMS_0;
constexpr uint32_t TIM_TRGO_OC1REF = TIM_CR2_MMS_2;
constexpr uint32_t TIM_TRGO_OC2REF = TIM_CR2_MMS_2 | TIM_CR2_MMS_0;
constexpr uint32_t TIM_TRGO_OC3REF = TIM_CR2_MMS_2 | TIM_CR2_MMS_1;
constexpr uint32_t TIM_TRGO_OC4REF = TIM_CR2_MMS_2 | TIM_CR2_MMS_1 | TIM_CR2_MMS_0;
// TRGO2 sources: the CR2.MMS2 codes in place.
constexpr uint32_t TIM_TRGO2_RESET = 0x0U;
// Master/slave synchronisation of other timers; only "off" is offered.
constexpr uint32_t TIM_MASTERSLAVEMODE_DISABLE = 0x0U;

struct TIM_MasterConfigTypeDef {
    uint32_t MasterOutputTrigger;   // TIM_TRGO_*
    uint32_t MasterOutputTrigger2;  // TIM_TRGO2_*
    uint32_t MasterSlaveMode;       // TIM_MASTERSLAVEMODE_*
};

// Break inputs and their sources (AF1 for BRK, AF2 for BRK2). The BKIN pin is the only
// source offered; "high" polarity passes the pin as it is, "low" inverts it.
constexpr uint32_t TIM_BREAKINPUT_BRK = 0x1U;
constexpr uint32_t TIM_BREAKINPUT_BRK2 = 0x2U;
constexpr uint32_t TIM_BREAKINPUTSOURCE_BKIN = 0x1U;
constexpr uint32_t TIM_BREAKINPUTSOURCE_DISABLE = 0x0U;
constexpr uint32_t TIM_BREAKINPUTSOURCE_ENABLE = 0x1U;
constexpr uint32_t TIM_BREAKINPUTSOURCE_POLARITY_HIGH = 0x0U;
constexpr uint32_t TIM_BREAKINPUTSOURCE_POLARITY_LOW = 0x1U;

struct TIMEx_BreakInputConfigTypeDef {
    uint32_t Source;    // TIM_BREAKINPUTSOURCE_BKIN
    uint32_t Enable;    // TIM_BREAKINPUTSOURCE_ENABLE or _DISABLE
    uint32_t Polarity;  // TIM_BREAKINPUTSOURCE_POLARITY_*
};

// Output compare modes as channel 1's OC1M code in CCMR1 (bits 6:4 and 16); the
// operations move them to the channel's place.
constexpr uint32_t TIM_OCMODE_TIMING = 0x0U;
constexpr uint32_t TIM_OCMODE_ACTIVE = TIM_CCMR1_OC1M_0;
constexpr uint32_t TIM_OCMODE_INACTIVE = TIM_CCMR1_OC1M_1;
constexpr uint32_t TIM_OCMODE_TOGGLE = TIM_CCMR1_OC1M_1 | TIM_CCMR1_OC1M_0;
constexpr uint32_t TIM_OCMODE_FORCED_INACTIVE = TIM_CCMR1_OC1M_2;
constexpr uint32_t TIM_OCMODE_FORCED_ACTIVE = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_0;
constexpr uint32_t TIM_OCMODE_PWM1 = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_1;
constexpr uint32_t TIM_OCMODE_PWM2 = TIM_CCMR1_OC1M_2 | TIM_CCMR1_OC1M_1 | TIM_CCMR1_OC1M_0;

// Channel 1's bits; moved to the channel's place by the operations.
constexpr uint32_t TIM_OCPOLARITY_HIGH = 0x0U;
constexpr uint32_t TIM_OCPOLARITY_LOW = TIM_CCER_CC1P;
constexpr uint32_t TIM_OCNPOLARITY_HIGH = 0x0U;
constexpr uint32_t TIM_OCNPOLARITY_LOW = TIM_CCER_CC1NP;
constexpr uint32_t TIM_OCFAST_DISABLE = 0x0U;
constexpr uint32_t TIM_OCFAST_ENABLE = TIM_CCMR1_OC1FE;
constexpr uint32_t TIM_OCIDLESTATE_RESET = 0x0U;
constexpr uint32_t TIM_OCIDLESTATE_SET = TIM_CR2_OIS1;
constexpr uint32_t TIM_OCNIDLESTATE_RESET = 0x0U;
constexpr uint32_t TIM_OCNIDLESTATE_SET = TIM_CR2_OIS1N;

// Channels: the shift of the channel's four bits in CCER.
constexpr uint32_t TIM_CHANNEL_1 = 0x0U;
constexpr uint32_t TIM_CHANNEL_2 = 0x4U;
constexpr uint32_t TIM_CHANNEL_3 = 0x8U;
constexpr uint32_t TIM_CHANNEL_4 = 0xCU;

struct TIM_OC_InitTypeDef {
    uint32_t OCMode;  // TIM_OCMODE_*
    uint32_t Pulse;   // the compare value, 0..0xFFFF
    uint32_t OCPolarity;
    uint32_t OCNPolarity;
    uint32_t OCFastMode;
    uint32_t OCIdleState;
    uint32_t OCNIdleState;
};

// Break and dead-time codes: the BDTR bits in place.
constexpr uint32_t TIM_OSSR_DISABLE = 0x0U;
constexpr uint32_t TIM_OSSR_ENABLE = TIM_BDTR_OSSR;
constexpr uint32_t TIM_OSSI_DISABLE = 0x0U;
constexpr uint32_t TIM_OSSI_ENABLE = TIM_BDTR_OSSI;
constexpr uint32_t TIM_LOCKLEVEL_OFF = 0x0U;
constexpr uint32_t TIM_LOCKLEVEL_1 = TIM_BDTR_LOCK_0;
constexpr uint32_t TIM_LOCKLEVEL_2 = TIM_BDTR_LOCK_1;
constexpr uint32_t TIM_LOCKLEVEL_3 = TIM_BDTR_LOCK;
constexpr uint32_t TIM_BREAK_DISABLE = 0x0U;
constexpr uint32_t TIM_BREAK_ENABLE = TIM_BDTR_BKE;
constexpr uint32_t TIM_BREAKPOLARITY_LOW = 0x0U;
constexpr uint32_t TIM_BREAKPOLARITY_HIGH = TIM_BDTR_BKP;
constexpr uint32_t TIM_BREAK_AFMODE_INPUT = 0x0U;
constexpr uint32_t TIM_BREAK_AFMODE_BIDIRECTIONAL = TIM_BDTR_BKBID;
constexpr uint32_t TIM_BREAK2_DISABLE = 0x0U;
constexpr uint32_t TIM_BREAK2_ENABLE = TIM_BDTR_BK2E;
constexpr uint32_t TIM_BREAK2POLARITY_LOW = 0x0U;
constexpr uint32_t TIM_BREAK2POLARITY_HIGH = TIM_BDTR_BK2P;
constexpr uint32_t TIM_BREAK2_AFMODE_INPUT = 0x0U;
constexpr uint32_t TIM_BREAK2_AFMODE_BIDIRECTIONAL = TIM_BDTR_BK2BID;
constexpr uint32_t TIM_AUTOMATICOUTPUT_DISABLE = 0x0U;
constexpr uint32_t TIM_AUTOMATICOUTPUT_ENABLE = TIM_BDTR_AOE;

struct TIM_BreakDeadTimeConfigTypeDef {
    uint32_t OffStateRunMode;   // TIM_OSSR_*
    uint32_t OffStateIDLEMode;  // TIM_OSSI_*
    uint32_t LockLevel;         // TIM_LOCKLEVEL_*
    uint32_t DeadTime;          // DTG code, 0..255
    uint32_t BreakState;        // TIM_BREAK_*
    uint32_t BreakPolarity;     // TIM_BREAKPOLARITY_*
    uint32_t BreakFilter;       // BKF code, 0..15
    uint32_t BreakAFMode;       // TIM_BREAK_AFMODE_*
    uint32_t Break2State;       // TIM_BREAK2_*
    uint32_t Break2Polarity;    // TIM_BREAK2POLARITY_*
    uint32_t Break2Filter;      // BK2F code, 0..15
    uint32_t Break2AFMode;      // TIM_BREAK2_AFMODE_*
    uint32_t AutomaticOutput;   // TIM_AUTOMATICOUTPUT_*
};

// Time base: counter mode, clock division and auto-reload buffering in CR1, ARR, PSC and
// RCR, then an update event (EGR.UG) so the prescaler and the repetition counter take
// their values at once; the update flag it sets is cleared. Calls HAL_TIM_Base_MspInit
// first. HAL_ERROR for a value out of range.
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);
// The same time base for PWM use. The pins and clocks come from HAL_TIM_Base_MspInit:
// there is no separate PWM call-back.
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
// Pins and clock of the timer, supplied by the firmware.
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim);

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim,
                                            const TIM_ClockConfigTypeDef* sClockSourceConfig);
// CR2.MMS and CR2.MMS2.
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(
    TIM_HandleTypeDef* htim, const TIM_MasterConfigTypeDef* sMasterConfig);
// The BKIN pin as a source of BRK (AF1) or BRK2 (AF2): enable and polarity.
HAL_StatusTypeDef HAL_TIMEx_ConfigBreakInput(
    TIM_HandleTypeDef* htim, uint32_t BreakInput,
    const TIMEx_BreakInputConfigTypeDef* sBreakInputConfig);
// Channel 1..4 in an output compare mode with the compare preload on: the channel's
// output is disabled first; mode, fast mode, polarities, idle levels and the compare
// value are written. The channel is left disabled.
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim,
                                            const TIM_OC_InitTypeDef* sConfig, uint32_t Channel);
// DTR2.DTPE: a dead time written to BDTR.DTG takes effect at the next update event.
HAL_StatusTypeDef HAL_TIMEx_EnableDeadTimePreload(TIM_HandleTypeDef* htim);
// BDTR written whole from the record; the main output enable (MOE) ends up clear.
HAL_StatusTypeDef HAL_TIMEx_ConfigBreakDeadTime(
    TIM_HandleTypeDef* htim, const TIM_BreakDeadTimeConfigTypeDef* sBreakDeadTimeConfig);
