// Angles on the 14-bit scale: 16384 counts per turn, 0..16383, for the sensor
// (mechanical) angle and the electrical angle alike.
#pragma once

#include <cstdint>

constexpr uint32_t VECTOR_ENC14_COUNTS = 16384U;    // counts per motor turn and per electrical turn
constexpr uint32_t VECTOR_POLE_PAIRS = 14U;         // electrical turns per mechanical turn
constexpr int32_t VECTOR_ELECTRICAL_OFFSET = 5731;  // electrical angle at sensor reading 0
// A quarter turn (90 degrees): the cosine is the sine this far ahead.
constexpr int32_t VECTOR_QUARTER_TURN = 4096;

constexpr uint32_t VECTOR_SIN_LUT_ENTRIES = 48U;  // one entry every 7.5 degrees
// Entry i is 32767 x sin(2 pi i / 48) rounded to nearest, the half-way entries as
// stored (entry 44 is -16384). Used exactly as stored.
extern const int16_t vector_sin_lut_48[VECTOR_SIN_LUT_ENTRIES];

// The low 14 bits of the two's-complement value: value modulo 16384, 0..16383.
uint16_t Vector_WrapRaw14(int32_t value);

// Shortest signed difference current - previous on the circle, -8192..+8192 for
// readings in 0..16383; exactly half a turn keeps its sign.
int32_t Vector_WrappedDelta(uint16_t current, uint16_t previous);

// Q15 sine (32767 = +1.0) of a 14-bit angle (high bits ignored), interpolated
// linearly between table entries and floored. The cosine of an angle a is
// Vector_SinQ15(Vector_WrapRaw14(a + VECTOR_QUARTER_TURN)).
int16_t Vector_SinQ15(uint16_t angle);

// Electrical angle of a sensor reading: wrap(5731 - 14 x raw). It runs opposite to
// the reading, which decreases for logical forward motion.
uint16_t Vector_ElectricalAngle(uint16_t mechanical_raw);
