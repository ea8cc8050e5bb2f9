/*
 * Moves the Q8 current reference toward its target by one bounded step per call, the bound
 * depending on whether the reference is being released or built up.
 */
#include "control/iq_slew.h"

namespace {

constexpr int64_t kQ8 = 256;

}  // namespace

int32_t Speed_SlewIqReferenceQ8(int32_t current_q8, int32_t target_counts, int8_t direction)
{
    // 64 bits: any int32 target in Q8 and any difference exist.
    const int64_t target_q8 = static_cast<int64_t>(target_counts) * kQ8;
    const int64_t current = current_q8;
    int64_t delta = target_q8 - current;
    const int64_t signed_current = current * direction;
    const int64_t signed_target = target_q8 * direction;

    // From 512 toward -1 count, the release step stops at 0; the next update starts from zero,
    // matches neither case and rises by 96.
    const bool toward_zero = (signed_current > 0 && signed_target < signed_current) ||
                             (signed_current < 0 && signed_target > signed_current);
    const int64_t slew = toward_zero ? SPEED_IQ_RELEASE_SLEW_Q8 : SPEED_IQ_RISE_SLEW_Q8;
    if (delta > slew) {
        delta = slew;
    } else if (delta < -slew) {
        delta = -slew;
    }
    return static_cast<int32_t>(current + delta);
}
