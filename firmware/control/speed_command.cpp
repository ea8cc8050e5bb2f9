/*
 * Moves a speed reference toward its target by at most one slew step per call; it holds no state,
 * so the caller passes each result back in as the next current value.
 */
#include "control/speed_command.h"

namespace {

int64_t Abs64(int64_t value)
{
    return (value < 0) ? -value : value;
}

}  // namespace

int32_t SpeedCommand_SlewReference(int32_t current_rpm_x10, int32_t target_rpm_x10)
{
    const int64_t current = current_rpm_x10;
    const int64_t target = target_rpm_x10;
    int64_t delta = target - current;
    // From 100 toward -100 the step is 10, giving 90; from 0 onward it is 2.
    const bool slows_down = target == 0 || (current != 0 && (current > 0) != (target > 0)) ||
                            Abs64(target) < Abs64(current);
    const int64_t slew =
        slows_down ? SPEED_COMMAND_DECEL_SLEW_RPM_X10 : SPEED_COMMAND_ACCEL_SLEW_RPM_X10;
    if (delta > slew) {
        delta = slew;
    } else if (delta < -slew) {
        delta = -slew;
    }
    return static_cast<int32_t>(current + delta);
}
