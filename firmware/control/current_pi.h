// The d/q current PI of the 5 kHz control step: integration dead band, leak toward
// zero at zero reference, joint limit on |Vd| + |Vq| and conditional integration.
#pragma once

#include <cstdint>

constexpr int32_t PI_ID_REF_COUNTS = 0;  // d-axis current reference
constexpr int32_t PI_KP_Q8 = 192;        // 0.75 tick per count
constexpr int32_t PI_KI_Q8 = 4;          // Q8 integrator change per count of error per step
// |Vd| + |Vq| limit: 40 % of the 2124-tick period.
constexpr int32_t PI_OUTPUT_LIMIT_TICKS = 850;
constexpr int32_t PI_INTEGRAL_LIMIT_Q8 = PI_OUTPUT_LIMIT_TICKS * 256;  // 217600, each axis
constexpr int32_t PI_INTEGRAL_DEADBAND_COUNTS = 2;  // |error| <= 2 counts counts as zero
constexpr uint32_t PI_ZERO_LEAK_SHIFT = 8U;         // leak 1/256 of the integrator per step

// Action bits returned by CurrentPi_Step.
constexpr uint8_t PI_ACTION_ID_DEADBAND = 0x01U;
constexpr uint8_t PI_ACTION_IQ_DEADBAND = 0x02U;
constexpr uint8_t PI_ACTION_ID_LEAK = 0x04U;
constexpr uint8_t PI_ACTION_IQ_LEAK = 0x08U;

// The controller's whole state: zero at run start, kept across the stages of a run.
struct CurrentPiState_t {
    int32_t id_integral_q8;  // ticks x 256
    int32_t iq_integral_q8;  // ticks x 256
};

// One update. Always writes both outputs (|Vd| + |Vq| <= 850) and *saturated;
// returns the OR of the PI_ACTION_* bits of this step.
uint8_t CurrentPi_Step(CurrentPiState_t* pi, int32_t id, int32_t iq, int32_t iq_ref,
                       int16_t* vd_ticks, int16_t* vq_ticks, uint8_t* saturated);

// value limited to [-limit, +limit] (limit >= 0).
int32_t CurrentPi_Clamp(int32_t value, int32_t limit);

// One leak step toward zero: 1/256 of the magnitude, rounded down, at least 1;
// never crosses zero.
int32_t CurrentPi_LeakTowardZero(int32_t value);
