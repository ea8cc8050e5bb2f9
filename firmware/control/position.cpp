/*
 * Holds the arithmetic of a move: degrees become motor counts, and the remaining error becomes a
 * current limit and a speed reference that is then slewed. No state is kept, so the caller passes
 * the previous reference back in. Intermediate values are 64-bit, which keeps negation and
 * products from overflowing for any int32 input.
 */
#include "control/position.h"

#include "control/speed_pi.h"

namespace {

constexpr int64_t kCountsPerOutputTurn = 131072;  // 16384 x gear 8
constexpr int64_t kDegreesPerTurn = 360;
constexpr int64_t kQ8 = 256;

int64_t Abs64(int64_t value)
{
    return (value < 0) ? -value : value;
}

// The first match wins, so the bands must be tested from the nearest outward.
int64_t BandLimitRpmX10(int64_t distance_counts)
{
    if (distance_counts <= POSITION_BRAKE_5DEG_COUNTS) {
        return POSITION_BRAKE_5DEG_RPM_X10;
    }
    if (distance_counts <= POSITION_BRAKE_15DEG_COUNTS) {
        return POSITION_BRAKE_15DEG_RPM_X10;
    }
    if (distance_counts <= POSITION_BRAKE_45DEG_COUNTS) {
        return POSITION_BRAKE_45DEG_RPM_X10;
    }
    if (distance_counts <= POSITION_BRAKE_90DEG_COUNTS) {
        return POSITION_BRAKE_90DEG_RPM_X10;
    }
    if (distance_counts <= POSITION_BRAKE_180DEG_COUNTS) {
        return POSITION_BRAKE_180DEG_RPM_X10;
    }
    return POSITION_SPEED_LIMIT_RPM_X10;
}

}  // namespace

int32_t Position_OutputDegreesToMotorCounts(int32_t degrees)
{
    // One degree gives 131252 / 360 = 364. The added half rounds to nearest only for positive
    // input; -1 would give -363.
    return static_cast<int32_t>(
        (static_cast<int64_t>(degrees) * kCountsPerOutputTurn + kDegreesPerTurn / 2) /
        kDegreesPerTurn);
}

int32_t Position_IqLimitCounts(int32_t error_counts)
{
    return (Abs64(error_counts) <= POSITION_BRAKE_5DEG_COUNTS) ? SPEED_IQ_NEAR_LIMIT_COUNTS
                                                               : SPEED_IQ_FAR_LIMIT_COUNTS;
}

int32_t Position_SpeedReferenceRpmX10(int32_t error_counts)
{
    const int64_t distance = Abs64(error_counts);
    if (distance <= POSITION_DEADBAND_COUNTS) {
        return 0;
    }
    const int64_t limit = BandLimitRpmX10(distance);
    // Just outside the dead band, 365 counts give 319, cut to 200: the reference steps from 0 to
    // the band's speed, and the slew limiter has to smooth it.
    const int64_t speed = static_cast<int64_t>(error_counts) * POSITION_KP_RPM_X10_Q8 / kQ8;
    if (speed > limit) {
        return static_cast<int32_t>(limit);
    }
    if (speed < -limit) {
        return static_cast<int32_t>(-limit);
    }
    return static_cast<int32_t>(speed);
}

int32_t Position_SlewSpeedReference(int32_t current_rpm_x10, int32_t target_rpm_x10)
{
    const int64_t current = current_rpm_x10;
    const int64_t target = target_rpm_x10;
    int64_t delta = target - current;
    // Zero counts as the negative side in the sign comparison, hence the separate test for a start
    // from rest. A reversal is not speeding up: 30 toward -200 takes the 100 step and lands on
    // -70.
    const bool speeds_up = (current == 0 && target != 0) ||
                           ((current > 0) == (target > 0) && Abs64(target) > Abs64(current));
    const int64_t slew =
        speeds_up ? POSITION_SPEED_ACCEL_SLEW_RPM_X10 : POSITION_SPEED_DECEL_SLEW_RPM_X10;
    if (delta > slew) {
        delta = slew;
    } else if (delta < -slew) {
        delta = -slew;
    }
    return static_cast<int32_t>(current + delta);
}
