#include "motor/inverter.h"

#include <algorithm>
#include <cmath>

namespace bench {

void Inverter::LegsFromPwm(const sim::PwmState& pwm, LegDrive legs[3])
{
    const double period_s = (pwm.period_ticks > 0U) ? static_cast<double>(pwm.period_ticks) /
                                                          static_cast<double>(sim::kTicksPerSecond)
                                                    : 0.0;
    const double dead_fraction = (period_s > 0.0) ? pwm.dead_time_s / period_s : 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        legs[k].high = pwm.counting && pwm.high_driven[k];
        legs[k].low = pwm.counting && pwm.low_driven[k];
        legs[k].duty = std::clamp(pwm.high_fraction[k], 0.0, 1.0);
        legs[k].dead_fraction = dead_fraction;
        // A gate pin driven high as a plain output holds its switch on the whole period.
        if (pwm.high_gpio_on[k] != pwm.low_gpio_on[k]) {
            legs[k].high = pwm.high_gpio_on[k];
            legs[k].low = pwm.low_gpio_on[k];
            legs[k].duty = pwm.high_gpio_on[k] ? 1.0 : 0.0;
            legs[k].dead_fraction = 0.0;
        }
    }
}

LegVoltage Inverter::Leg(const LegDrive& drive, double current_a) const
{
    // s is the smooth sign of the current; (1 - s) / 2 the share of a free-wheeling
    // interval in which the upper diode holds the leg high.
    const double x = current_a / knee_a_;
    // Beyond 20 knees tanh is 1 to double precision.
    const bool saturated = std::fabs(x) > 20.0;
    const double s = saturated ? std::copysign(1.0, x) : std::tanh(x);
    const double ds_di = saturated ? 0.0 : (1.0 - s * s) / knee_a_;
    LegVoltage out;
    if (drive.high && drive.low) {
        // Each period has two edges, each with one dead time before the switch that
        // turns on: the leg is high for duty - s x td/T of the period.
        const double high_share = drive.duty - s * drive.dead_fraction;
        if (high_share <= 0.0 || high_share >= 1.0) {
            out.volts = bus_v_ * std::clamp(high_share, 0.0, 1.0);
            return out;
        }
        out.volts = bus_v_ * high_share;
        out.slope_v_per_a = -bus_v_ * drive.dead_fraction * ds_di;
        return out;
    }
    // One switch or none follows the timer: outside its on-time the diodes decide.
    const double on_high = drive.high ? drive.duty : 0.0;
    const double on_low = drive.low ? (1.0 - drive.duty) : 0.0;
    const double free_share = std::max(0.0, 1.0 - on_high - on_low);
    out.volts = bus_v_ * (on_high + free_share * (1.0 - s) / 2.0);
    out.slope_v_per_a = -bus_v_ * free_share * ds_di / 2.0;
    return out;
}

}  // namespace bench
