// The 100 Hz position loop: relative moves of the gear output, mapped to a speed
// reference by a distance-dependent braking curve, with the current limit staged by
// distance. Positions are motor counts, 131072 per output turn.
#pragma once

#include <cstdint>

constexpr int32_t POSITION_MAX_OUTPUT_DEG = 360;            // largest step, output degrees
constexpr int32_t POSITION_GEAR_RATIO = 8;                  // motor turns per output turn
constexpr uint32_t POSITION_OUTER_DIVIDER = 5U;             // speed updates per position update
constexpr int32_t POSITION_SPEED_LIMIT_RPM_X10 = 6000;      // beyond 180 output degrees
constexpr int32_t POSITION_SPEED_ACCEL_SLEW_RPM_X10 = 60;   // per update, away from zero
constexpr int32_t POSITION_SPEED_DECEL_SLEW_RPM_X10 = 100;  // per update, toward zero
constexpr int32_t POSITION_KP_RPM_X10_Q8 = 224;             // 0.875 rpm_x10 per count
constexpr int32_t POSITION_DEADBAND_COUNTS = 364;           // dead band and settle window: 1 degree

// Braking curve: the speed allowed up to each remaining distance (inclusive).
constexpr int32_t POSITION_BRAKE_5DEG_COUNTS = 1820;
constexpr int32_t POSITION_BRAKE_5DEG_RPM_X10 = 200;
constexpr int32_t POSITION_BRAKE_15DEG_COUNTS = 5461;
constexpr int32_t POSITION_BRAKE_15DEG_RPM_X10 = 500;
constexpr int32_t POSITION_BRAKE_45DEG_COUNTS = 16384;
constexpr int32_t POSITION_BRAKE_45DEG_RPM_X10 = 1200;
constexpr int32_t POSITION_BRAKE_90DEG_COUNTS = 32768;
constexpr int32_t POSITION_BRAKE_90DEG_RPM_X10 = 2500;
constexpr int32_t POSITION_BRAKE_180DEG_COUNTS = 65536;
constexpr int32_t POSITION_BRAKE_180DEG_RPM_X10 = 4000;

constexpr int32_t POSITION_SETTLE_SPEED_RPM_X10 = 20;        // largest |speed| that counts as still
constexpr uint32_t POSITION_SETTLE_UPDATES = 30U;            // still updates that end a move: 0.3 s
constexpr int32_t POSITION_GUARD_MARGIN_COUNTS = 21845;      // path guard: 60 output degrees
constexpr uint32_t POSITION_TIMEOUT_BASE_CONTROLS = 25000U;  // 5 s of control steps
constexpr uint32_t POSITION_TIMEOUT_PER_DEG_CONTROLS = 500U;  // 0.1 s per output degree

// Output degrees to motor counts, rounded to nearest for positive degrees:
// (degrees x 131072 + 180) / 360, truncated.
int32_t Position_OutputDegreesToMotorCounts(int32_t degrees);

// 41 counts (0.5 A) within 5 output degrees of the target, else 82 (1.0 A).
int32_t Position_IqLimitCounts(int32_t error_counts);

// Braking curve: 0 inside the dead band, else the error x 0.875 limited to its
// distance band's speed (which it always reaches).
int32_t Position_SpeedReferenceRpmX10(int32_t error_counts);

// Next speed reference toward target_rpm_x10: 60 per update away from zero, 100
// toward zero or across it.
int32_t Position_SlewSpeedReference(int32_t current_rpm_x10, int32_t target_rpm_x10);
