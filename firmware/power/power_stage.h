// The bridge's gate outputs and the all-off state, the one safe state of the power
// stage.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "power/pwm_timer.h"

// Gate pins: high sides PA8..PA10 (TIM1 CH1..CH3), low sides PB13..PB15 (CH1N..CH3N).
constexpr uint16_t TEST_GATE_HIGH_PINS = GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10;
constexpr uint16_t TEST_GATE_LOW_PINS = GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15;

// Drives the six gate pins low as plain GPIO outputs.
void GatePins_ForceLowGPIO(void);

// Enters all-off from any state: main output off, channels disabled, counter stopped
// and parked at 50 % duty, flags cleared, gate pins driven low as GPIO.
void PowerStage_AllOff(void);

// One-time TIM1 set-up and the per-start register preparation.
void MX_TIM1_Init(void);
void Tim1_Prepare20kHz(void);
