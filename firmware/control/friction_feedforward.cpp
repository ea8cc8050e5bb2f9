/*
 * Turns a speed reference into a signed current term: friction compensation that depends on the
 * size of the reference, or a fixed start-up boost while that is running. Nothing is remembered
 * here; the boost's state and its two counters belong to the caller and must be handed back as
 * they were left. The state moves forward only, so a second boost needs the caller to zero it.
 */
#include "control/friction_feedforward.h"

namespace {

// 12 counts up to 100 rpm_x10, falling linearly (truncated) to 0 at 200.
int64_t FrictionMagnitude(int64_t abs_ref)
{
    if (abs_ref <= SPEED_FRICTION_FADE_START_RPM_X10) {
        return SPEED_FRICTION_FF_COUNTS;
    }
    if (abs_ref < SPEED_FRICTION_FADE_END_RPM_X10) {
        // Multiplied before dividing, or the fraction would be lost: at 150 this is 12 * 50 / 100
        // = 6, and from 192 on it truncates to 0.
        return static_cast<int64_t>(SPEED_FRICTION_FF_COUNTS) *
               (SPEED_FRICTION_FADE_END_RPM_X10 - abs_ref) /
               (SPEED_FRICTION_FADE_END_RPM_X10 - SPEED_FRICTION_FADE_START_RPM_X10);
    }
    return 0;
}

}  // namespace

int32_t Speed_FrictionFeedforward(uint32_t stage_index, int32_t ref_rpm_x10,
                                  int32_t measured_rpm_x10, uint8_t* startup_state,
                                  uint32_t* startup_updates, uint8_t* startup_active,
                                  uint32_t* release_confirm_updates, uint8_t* release_reason)
{
    // 64 bits: the magnitude and the signed speed of any int32 reference exist.
    const int64_t ref = ref_rpm_x10;
    const int64_t abs_ref = (ref < 0) ? -ref : ref;
    const int64_t sign = (ref < 0) ? -1 : 1;
    *startup_active = 0U;
    *release_reason = SPEED_RELEASE_NONE;

    if (ref == 0 || stage_index == 0U) {
        return 0;
    }

    int64_t magnitude = FrictionMagnitude(abs_ref);

    // Arming runs straight on into the next block, so the same call already returns the boost.
    if (*startup_state == SPEED_STARTUP_NOT_ARMED && abs_ref >= SPEED_STARTUP_ARM_RPM_X10) {
        *startup_state = SPEED_STARTUP_BOOSTING;
        *startup_updates = 0U;
        *release_confirm_updates = 0U;
    }

    if (*startup_state == SPEED_STARTUP_BOOSTING) {
        // Speed along the reference: ref -300 with measured -70 gives 70 and counts, while turning
        // backward comes out negative and restarts the confirmation.
        const int64_t signed_measured = sign * static_cast<int64_t>(measured_rpm_x10);
        if (signed_measured >= SPEED_STARTUP_RELEASE_RPM_X10) {
            if (*release_confirm_updates < SPEED_STARTUP_RELEASE_CONFIRM_UPDATES) {
                ++*release_confirm_updates;
            }
        } else {
            *release_confirm_updates = 0U;
        }

        // Speed is tested first, so it is the reported reason when both limits fall due together.
        // The releasing call already returns the friction term.
        if (*release_confirm_updates >= SPEED_STARTUP_RELEASE_CONFIRM_UPDATES) {
            *startup_state = SPEED_STARTUP_RELEASED;
            *release_reason = SPEED_RELEASE_BY_SPEED;
        } else if (*startup_updates >= SPEED_STARTUP_MAX_UPDATES) {
            *startup_state = SPEED_STARTUP_RELEASED;
            *release_reason = SPEED_RELEASE_BY_TIMEOUT;
        } else {
            magnitude = SPEED_STARTUP_BOOST_COUNTS;
            ++*startup_updates;
            *startup_active = 1U;
        }
    }

    return static_cast<int32_t>(sign * magnitude);
}
