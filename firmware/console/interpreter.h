// The operator console: one byte at a time from USART2, one command at a time, and
// the interlocks that decide whether a powered command may run.
#pragma once

#include <cstdint>

#include "control/position.h"
#include "control/speed_command.h"
#include "oryx.h"
#include "report/run_stats.h"

// An entry with at least one digit commits by itself once this long has passed since
// its last digit.
constexpr uint32_t ANGLE_AUTO_COMMIT_MS = 200U;
// An entry is cancelled once more than this has passed since its letter or last digit.
constexpr uint32_t ANGLE_ENTRY_TIMEOUT_MS = 10000U;
// An armed command may be confirmed while at most this long has passed since arming.
constexpr uint32_t ARM_CONFIRM_WINDOW_MS = 5000U;

// Receive time-out of one pass of the console loop.
constexpr uint32_t CONSOLE_RX_TIMEOUT_MS = 100U;

// The interpreter state; all zero at power-up.
struct ConsoleState_t {
    uint8_t rx;
    uint8_t preflight_valid;
    ControlMode_t armed_mode;
    int8_t armed_direction;
    uint32_t arm_tick;
    int32_t armed_value;
    uint8_t entry_active;
    uint8_t entry_invalid;
    uint8_t entry_digits;
    int8_t entry_direction;
    ControlMode_t entry_mode;
    int32_t entry_value;
    uint32_t entry_tick;
};

// One pass of the console loop: one receive (or its time-out) and what follows.
void Console_Pass(ConsoleState_t* state, SweepRunStats_t* stats);
