// The board's bring-up at power-on, in the order that keeps the six gate outputs low
// throughout: clock, pins, ADC1, SPI1, TIM1 (all off), the console, the cycle counter,
// ADC1's calibration and its hardware trigger, and TIM1 prepared for sampling.
#pragma once

#include <cstdint>

// Which step of the bring-up failed, if any.
typedef uint8_t BringUpResult_t;
constexpr BringUpResult_t BRINGUP_OK = 0U;
constexpr BringUpResult_t BRINGUP_ADC_CALIBRATION_FAILED = 1U;
constexpr BringUpResult_t BRINGUP_ADC_TRIGGER_FAILED = 2U;

// Runs the bring-up; a failed step ends it at once, the power stage all off since
// TIM1's set-up. A clock that did not reach 170 MHz is no failure here: the banner
// reports it and the powered commands refuse to run.
BringUpResult_t Board_BringUp(void);
