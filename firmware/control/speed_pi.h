// The 500 Hz speed PI: speed error (motor rpm x 10) to a desired q current (counts),
// with a clamped Q16 integrator and conditional-integration anti-windup.
#pragma once

#include <cstdint>

constexpr int32_t SPEED_KP_Q8 = 26;  // counts per rpm_x10 x 256
constexpr int32_t SPEED_KI_Q16 = 8;  // Q16 integrator change per rpm_x10 of error per update
constexpr int32_t SPEED_INTEGRAL_LIMIT_COUNTS = 30;
constexpr int64_t SPEED_INTEGRAL_LIMIT_Q16 =
    static_cast<int64_t>(SPEED_INTEGRAL_LIMIT_COUNTS) * 65536;  // 1966080
constexpr int32_t SPEED_IQ_NEAR_LIMIT_COUNTS = 41;  // 0.5 A: speed mode, near a position target
constexpr int32_t SPEED_IQ_FAR_LIMIT_COUNTS = 82;   // 1.0 A: far from a position target

// One update. Returns feed-forward + P + I limited to +/- output_limit_counts.
// Stores the clamped integrator candidate unless the output is beyond the limit in
// the direction of the error (*anti_windup = 1); always writes the other outputs.
int32_t SpeedPi_Update(int32_t error_rpm_x10, int32_t feedforward_counts,
                       int32_t output_limit_counts, int64_t* integral_q16, int32_t* p_counts,
                       int32_t* i_counts, uint8_t* anti_windup, uint8_t* integral_limited);

// value limited to [-limit, +limit] (limit >= 0).
int32_t Speed_Clamp(int32_t value, int32_t limit);
