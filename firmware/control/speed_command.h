// The speed-mode reference: the commanded speed reached through a ramp, 100 motor
// rpm/s up and 500 motor rpm/s down at 500 updates per second.
#pragma once

#include <cstdint>

constexpr int32_t SPEED_COMMAND_MAX_OUTPUT_RPM = 75;      // largest command: 600 motor rpm
constexpr int32_t SPEED_COMMAND_ACCEL_SLEW_RPM_X10 = 2;   // per update, away from zero
constexpr int32_t SPEED_COMMAND_DECEL_SLEW_RPM_X10 = 10;  // per update, toward zero or reversing
constexpr uint32_t SPEED_COMMAND_RUN_CONTROLS = 50000U;   // active stage of a speed run: 10 s

// Next speed reference toward target_rpm_x10.
int32_t SpeedCommand_SlewReference(int32_t current_rpm_x10, int32_t target_rpm_x10);
