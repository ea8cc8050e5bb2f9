// The slew limiter between the speed PI's desired current and the q-axis reference:
// slow away from zero, fast toward or across it.
#pragma once

#include <cstdint>

constexpr int32_t SPEED_IQ_RISE_SLEW_Q8 = 96;      // 0.375 count per update away from zero
constexpr int32_t SPEED_IQ_RELEASE_SLEW_Q8 = 512;  // 2 counts per update toward zero

// Next Iq reference (Q8) toward target_counts. direction is the sign the reference
// is measured against (+1, -1; 0 always rises slowly).
int32_t Speed_SlewIqReferenceQ8(int32_t current_q8, int32_t target_counts, int8_t direction);
