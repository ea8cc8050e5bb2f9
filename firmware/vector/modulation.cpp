/*
 * Rotates a rotor-frame voltage into the stationary frame, splits it into three phase values and
 * shifts these around the PWM centre. Each result passes through Vector_ClampCompare, so a large
 * command flattens at the limits instead of wrapping in 16 bits.
 */
#include "vector/modulation.h"

#include "power/pwm_timer.h"
#include "vector/angle.h"
#include "vector/transforms.h"

uint16_t Vector_ClampCompare(int32_t compare)
{
    constexpr int32_t kCompareMax = static_cast<int32_t>(TEST_TIM_ARR) - 1;
    if (compare <= 0) {
        return 1U;
    }
    if (compare > kCompareMax) {
        return static_cast<uint16_t>(kCompareMax);
    }
    return static_cast<uint16_t>(compare);
}

PhaseCompares_t Vector_DqToCompares(uint16_t electrical, int16_t vd_ticks, int16_t vq_ticks)
{
    const int64_t sin_e = Vector_SinQ15(electrical);
    const int64_t cos_e =
        Vector_SinQ15(Vector_WrapRaw14(static_cast<int32_t>(electrical) + VECTOR_QUARTER_TURN));
    const int64_t vd = vd_ticks;
    const int64_t vq = vq_ticks;

    // At angle 0 with vd = 100 and vq = 0, the cosine 32767 makes this 99, not 100, because the
    // shift floors.
    const int64_t v_alpha = (vd * cos_e - vq * sin_e) >> VECTOR_Q15_SHIFT;
    const int64_t v_beta = (vd * sin_e + vq * cos_e) >> VECTOR_Q15_SHIFT;

    // -v_alpha/2 +/- sqrt(3)/2 v_beta, each phase floored once.
    const int64_t vu = v_alpha;
    // With v_alpha = 99 and v_beta = 0, V and W both floor from -49.5 to -50, giving compares
    // 1161, 1012 and 1012.
    const int64_t vv =
        (-(v_alpha * VECTOR_HALF_Q15) + v_beta * VECTOR_SQRT3_HALF_Q15) >> VECTOR_Q15_SHIFT;
    const int64_t vw =
        (-(v_alpha * VECTOR_HALF_Q15) - v_beta * VECTOR_SQRT3_HALF_Q15) >> VECTOR_Q15_SHIFT;

    // |vd|, |vq| <= 32767 keep every phase value far inside 32 bits.
    constexpr int32_t kCentre = static_cast<int32_t>(TEST_TIM_HALF);
    return PhaseCompares_t{Vector_ClampCompare(static_cast<int32_t>(vu) + kCentre),
                           Vector_ClampCompare(static_cast<int32_t>(vv) + kCentre),
                           Vector_ClampCompare(static_cast<int32_t>(vw) + kCentre)};
}
