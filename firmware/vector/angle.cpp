#include "vector/angle.h"

namespace {

constexpr uint32_t kRaw14Mask = 0x3FFFU;
constexpr int32_t kHalfTurn = 8192;
constexpr int32_t kFullTurn = 16384;
constexpr uint32_t kFractionBits = 14U;

}  // namespace

uint16_t Vector_WrapRaw14(int32_t value)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & kRaw14Mask);
}

int32_t Vector_WrappedDelta(uint16_t current, uint16_t previous)
{
    int32_t delta = static_cast<int32_t>(current) - static_cast<int32_t>(previous);
    if (delta > kHalfTurn) {
        delta -= kFullTurn;
    }
    if (delta < -kHalfTurn) {
        delta += kFullTurn;
    }
    return delta;
}

int16_t Vector_SinQ15(uint16_t angle)
{
    // 48 segments per turn: the top bits of angle x 48 pick the segment, the low 14
    // bits are the position inside it (a multiple of 16, at most 16368).
    const uint32_t scaled = (static_cast<uint32_t>(angle) & kRaw14Mask) * VECTOR_SIN_LUT_ENTRIES;
    const uint32_t index = scaled >> kFractionBits;
    const int32_t fraction = static_cast<int32_t>(scaled & kRaw14Mask);
    const int32_t y0 = vector_sin_lut_48[index];
    const int32_t y1 = vector_sin_lut_48[(index + 1U) % VECTOR_SIN_LUT_ENTRIES];
    // |y1 - y0| x fraction stays below 2^27; the arithmetic shift floors.
    return static_cast<int16_t>(y0 + (((y1 - y0) * fraction) >> kFractionBits));
}

uint16_t Vector_ElectricalAngle(uint16_t mechanical_raw)
{
    return Vector_WrapRaw14(VECTOR_ELECTRICAL_OFFSET - static_cast<int32_t>(VECTOR_POLE_PAIRS) *
                                                           static_cast<int32_t>(mechanical_raw));
}
