// Clarke and Park transforms of the measured phase currents into the rotor frame.
#pragma once

#include <cstdint>

// Q15 constants of the transforms (products formed in 64 bits, shifted right by 15,
// which floors).
constexpr int64_t VECTOR_INV_SQRT3_Q15 = 18919;   // 1/sqrt(3): 32768/sqrt(3) = 18918.6
constexpr int64_t VECTOR_SQRT3_HALF_Q15 = 28378;  // sqrt(3)/2: 32768 x 0.8660 = 28377.9
constexpr int64_t VECTOR_HALF_Q15 = 16384;        // 1/2
constexpr uint32_t VECTOR_Q15_SHIFT = 15U;

// Rotor-frame currents of three phase currents at an electrical angle. Only iu and
// iv enter the transform (the three are taken to sum to zero); isum = iu + iv + iw
// is the residual kept for the statistics.
void Sweep_ParkFromPhase(int32_t iu, int32_t iv, int32_t iw, uint16_t electrical, int32_t* id,
                         int32_t* iq, int32_t* isum);
