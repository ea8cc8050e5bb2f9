// The bridge's gate outputs and TIM1: the one-time timer set-up, the per-start register
// preparation, and the all-off state, the one safe state of the power stage.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "power/pwm_timer.h"

// Gate pins: high sides PA8..PA10 (TIM1 CH1..CH3), low sides PB13..PB15 (CH1N..CH3N).
constexpr uint16_t TEST_GATE_HIGH_PINS = GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10;
constexpr uint16_t TEST_GATE_LOW_PINS = GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15;

// The six gate outputs, enabled together.
constexpr uint32_t TEST_ALL_CHANNELS = TIM_CCER_CC1E | TIM_CCER_CC1NE | TIM_CCER_CC2E |
                                       TIM_CCER_CC2NE | TIM_CCER_CC3E | TIM_CCER_CC3NE;

// The over-current line PB12 (active low): true while it reads high, no over-current.
bool Pb12High(void);

// Drives the six gate pins low as plain GPIO outputs.
void GatePins_ForceLowGPIO(void);

// Enters all-off from any state: main output off, channels disabled, counter stopped
// and parked at 50 % duty, flags cleared, gate pins driven low as GPIO.
void PowerStage_AllOff(void);

// One-time TIM1 set-up at start-up: time base, PWM channels 1..3, break input PB12 with
// its filter, dead-time preload; Error_Handler on a failing set-up call.
void MX_TIM1_Init(void);
// The six gate pins back under the timer (TIM1 only).
void HAL_TIM_MspPostInit(TIM_HandleTypeDef* timHandle);
// TIM1 prepared for a sampling start: 20 kHz centre-aligned, TRGO = OC4REF at 1750,
// 2.965 us dead time, break filtered; counter stopped at 0, outputs disabled, flags clear.
void Tim1_Prepare20kHz(void);
