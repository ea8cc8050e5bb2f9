// Declarations shared by every subsystem of the firmware: the sample record, the
// control mode, the zero offsets and the platform handles filled at start-up.
#pragma once

#include <cstdint>

#include "platform/hal.h"

// One injected sample: 12-bit readings 0..4095 of the U, V and W current channels.
// A reading above the phase's zero offset means current of the opposite sign.
struct CurrentRaw_t {
    uint16_t u;
    uint16_t v;
    uint16_t w;
};

typedef uint8_t ControlMode_t;
constexpr ControlMode_t CONTROL_MODE_NONE = 0U;
constexpr ControlMode_t CONTROL_MODE_POSITION = 1U;
constexpr ControlMode_t CONTROL_MODE_SPEED = 2U;

// Zero offsets of the last successful zero calibration; all zero at reset.
extern CurrentRaw_t current_offset;
extern uint8_t current_offset_valid;

// Platform handles, one of each, filled once at start-up.
extern UART_HandleTypeDef huart2;
extern SPI_HandleTypeDef hspi1;
extern ADC_HandleTypeDef hadc1;
extern TIM_HandleTypeDef htim1;

// Halts the firmware in a safe state: interrupts off, main output off, all channel
// outputs disabled, counter stopped. Never returns.
[[noreturn]] void Error_Handler(void);
