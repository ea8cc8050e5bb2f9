// A rotor-frame voltage command back to three TIM1 compare values: inverse Park and
// plain inverse Clarke around the PWM centre, no third-harmonic offset.
#pragma once

#include <cstdint>

// The three compare values of one command, for CCR1 (U), CCR2 (V), CCR3 (W).
struct PhaseCompares_t {
    uint16_t u;
    uint16_t v;
    uint16_t w;
};

// Limits a compare value to 1..2123, so a phase is never driven with 0 or the full
// period.
uint16_t Vector_ClampCompare(int32_t compare);

// The compare values of (vd, vq) in ticks around the centre 1062 at an electrical
// angle; every Q15 step floors once.
PhaseCompares_t Vector_DqToCompares(uint16_t electrical, int16_t vd_ticks, int16_t vq_ticks);

// Writes the compare values of (vd, vq) to TIM1 inside an update-disable window and
// clears the update flag there, so the next update flag seen means the three new
// values are in force together.
void Sweep_SetDq(uint16_t electrical, int16_t vd_ticks, int16_t vq_ticks);
