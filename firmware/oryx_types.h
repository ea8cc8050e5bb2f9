// The board-free part of the firmware's shared declarations: the sample record, the
// control mode and the zero offsets. Kept apart from oryx.h so the pure control
// arithmetic needs nothing but <cstdint>.
#pragma once

#include <cstdint>

// One injected sample: 12-bit readings 0..4095 of the U, V and W current channels.
// A reading above the phase's zero offset means current of the opposite sign.
struct CurrentRaw_t {
    uint16_t u;
    uint16_t v;
    uint16_t w;
};

// The system clock's cycles per microsecond (170 MHz), which the cycle counter counts.
constexpr uint32_t CLOCK_CYCLES_PER_US = 170U;

typedef uint8_t ControlMode_t;
constexpr ControlMode_t CONTROL_MODE_NONE = 0U;
constexpr ControlMode_t CONTROL_MODE_POSITION = 1U;
constexpr ControlMode_t CONTROL_MODE_SPEED = 2U;

// Zero offsets of the last successful zero calibration; all zero at reset.
extern CurrentRaw_t current_offset;
extern uint8_t current_offset_valid;
