/*
 * Turns a speed error into a limited current demand: feed-forward plus a proportional term plus an
 * integral that the caller stores. The integral is clamped first, then kept only if the unlimited
 * sum is not already past the output limit in the error's direction. The result is rebuilt from
 * whichever integral was kept.
 */
#include "control/speed_pi.h"

namespace {

constexpr int64_t kQ8 = 256;
constexpr int64_t kQ16 = 65536;

// The sum of the three terms is formed in 64 bits so that no feed-forward can
// overflow it; in range it is the plain 32-bit sum.
int32_t Clamp64To(int64_t value, int32_t limit)
{
    if (value > limit) {
        return limit;
    }
    if (value < -static_cast<int64_t>(limit)) {
        return -limit;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t Speed_Clamp(int32_t value, int32_t limit)
{
    if (value > limit) {
        return limit;
    }
    if (value < -limit) {
        return -limit;
    }
    return value;
}

int32_t SpeedPi_Update(int32_t error_rpm_x10, int32_t feedforward_counts,
                       int32_t output_limit_counts, int64_t* integral_q16, int32_t* p_counts,
                       int32_t* i_counts, uint8_t* anti_windup, uint8_t* integral_limited)
{
    int64_t candidate_q16 = *integral_q16 + static_cast<int64_t>(error_rpm_x10) * SPEED_KI_Q16;
    *anti_windup = 0U;
    *integral_limited = 0U;
    // Divisions truncate toward zero: an error of -10 gives -1, of -9 gives 0.
    *p_counts = static_cast<int32_t>(static_cast<int64_t>(error_rpm_x10) * SPEED_KP_Q8 / kQ8);

    // integral_limited reports that the candidate hit its bound, even when anti-windup then
    // discards that candidate.
    if (candidate_q16 > SPEED_INTEGRAL_LIMIT_Q16) {
        candidate_q16 = SPEED_INTEGRAL_LIMIT_Q16;
        *integral_limited = 1U;
    } else if (candidate_q16 < -SPEED_INTEGRAL_LIMIT_Q16) {
        candidate_q16 = -SPEED_INTEGRAL_LIMIT_Q16;
        *integral_limited = 1U;
    }

    // Whole counts only; the fraction stays in integral_q16. A steady error of 100 adds 800 per
    // update, so the first count appears after 82 updates from zero.
    const int64_t candidate_i = candidate_q16 / kQ16;
    const int64_t raw_output =
        static_cast<int64_t>(*p_counts) + candidate_i + static_cast<int64_t>(feedforward_counts);
    // An error that pulls the output back from the limit still integrates, so saturation can
    // unwind.
    if ((raw_output > output_limit_counts && error_rpm_x10 > 0) ||
        (raw_output < -static_cast<int64_t>(output_limit_counts) && error_rpm_x10 < 0)) {
        *anti_windup = 1U;
    } else {
        *integral_q16 = candidate_q16;
    }

    *i_counts = static_cast<int32_t>(*integral_q16 / kQ16);
    return Clamp64To(static_cast<int64_t>(feedforward_counts) + *p_counts + *i_counts,
                     output_limit_counts);
}
