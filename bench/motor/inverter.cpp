/*
 * Translates the timer's state into what each of the three bridge legs does over one PWM period,
 * with dead time as a fraction of that period.
 */
#include "motor/inverter.h"

#include <algorithm>
#include <cmath>

namespace bench {

void Inverter::LegsFromPwm(const sim::PwmState& pwm, LegDrive legs[3], double extra_dead_time_s)
{
    const double period_s = (pwm.period_ticks > 0U) ? sim::TicksToSeconds(pwm.period_ticks) : 0.0;
    const double dead_time_s = std::max(0.0, pwm.dead_time_s + extra_dead_time_s);
    // 1 us in a 50 us period gives 0.02; without a period the fraction is 0.
    const double dead_fraction = (period_s > 0.0) ? dead_time_s / period_s : 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        legs[k].high = pwm.counting && pwm.high_driven[k];
        legs[k].low = pwm.counting && pwm.low_driven[k];
        legs[k].duty = std::clamp(pwm.high_fraction[k], 0.0, 1.0);
        legs[k].dead_fraction = dead_fraction;
        legs[k].ripple_at_fall_a = 0.0;
        legs[k].ripple_at_rise_a = 0.0;
        // A gate pin driven high as a plain output holds its switch on the whole period.
        if (pwm.high_gpio_on[k] != pwm.low_gpio_on[k]) {
            // This overrides the timer's values, even with the timer stopped, but only when
            // exactly one of the leg's pins is high.
            legs[k].high = pwm.high_gpio_on[k];
            legs[k].low = pwm.low_gpio_on[k];
            legs[k].duty = pwm.high_gpio_on[k] ? 1.0 : 0.0;
            legs[k].dead_fraction = 0.0;
        }
    }
}

}  // namespace bench
