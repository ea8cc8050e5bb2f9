#include "motor/inverter.h"

#include <algorithm>
#include <cmath>

namespace bench {

void Inverter::LegsFromPwm(const sim::PwmState& pwm, LegDrive legs[3], double extra_dead_time_s)
{
    const double period_s = (pwm.period_ticks > 0U) ? sim::TicksToSeconds(pwm.period_ticks) : 0.0;
    const double dead_time_s = std::max(0.0, pwm.dead_time_s + extra_dead_time_s);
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
            legs[k].high = pwm.high_gpio_on[k];
            legs[k].low = pwm.low_gpio_on[k];
            legs[k].duty = pwm.high_gpio_on[k] ? 1.0 : 0.0;
            legs[k].dead_fraction = 0.0;
        }
    }
}

namespace {

// The smooth sign of a current and its slope.
struct SmoothSign {
    double s;
    double ds_di;
};

SmoothSign SignOf(double current_a, double knee_a)
{
    const double x = current_a / knee_a;
    // Beyond 20 knees tanh is 1 to double precision.
    if (std::fabs(x) > 20.0) {
        return {std::copysign(1.0, x), 0.0};
    }
    // tanh from one exponential: (1 - e^-2|x|) / (1 + e^-2|x|), signed.
    const double e = std::exp(-2.0 * std::fabs(x));
    const double s = std::copysign((1.0 - e) / (1.0 + e), x);
    return {s, (1.0 - s * s) / knee_a};
}

}  // namespace

LegVoltage Inverter::Leg(const LegDrive& drive, double current_a, double bus_v) const
{
    // s is the smooth sign of the current; (1 - s) / 2 the share of a free-wheeling
    // interval in which the upper diode holds the leg high.
    SmoothSign sign = SignOf(current_a, knee_a_);
    LegVoltage out;
    if (drive.high && drive.low) {
        if (drive.ripple_at_fall_a != 0.0 || drive.ripple_at_rise_a != 0.0) {
            // Each edge's dead time follows the current at that edge.
            const SmoothSign fall = SignOf(current_a + drive.ripple_at_fall_a, knee_a_);
            const SmoothSign rise = SignOf(current_a + drive.ripple_at_rise_a, knee_a_);
            sign = {(fall.s + rise.s) / 2.0, (fall.ds_di + rise.ds_di) / 2.0};
        }
        // Each period has two edges, each with one dead time before the switch that
        // turns on: the leg is high for duty - s x td/T of the period.
        const double high_share = drive.duty - sign.s * drive.dead_fraction;
        if (high_share <= 0.0 || high_share >= 1.0) {
            out.volts = bus_v * std::clamp(high_share, 0.0, 1.0);
            return out;
        }
        out.volts = bus_v * high_share;
        out.slope_v_per_a = -bus_v * drive.dead_fraction * sign.ds_di;
        return out;
    }
    // One switch or none follows the timer: outside its on-time the diodes decide.
    const double on_high = drive.high ? drive.duty : 0.0;
    const double on_low = drive.low ? (1.0 - drive.duty) : 0.0;
    const double free_share = std::max(0.0, 1.0 - on_high - on_low);
    out.volts = bus_v * (on_high + free_share * (1.0 - sign.s) / 2.0);
    out.slope_v_per_a = -bus_v * free_share * sign.ds_di / 2.0;
    return out;
}

}  // namespace bench
