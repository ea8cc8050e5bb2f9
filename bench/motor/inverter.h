// The three-phase bridge as the motor sees it: each leg's voltage averaged over a PWM
// period, from the gate signals, the duty, the bus and the dead time. During the dead
// time both switches of a leg are off and the current's free-wheeling diode sets the
// leg: low for current out of the leg, high for current into it. Averaged, that is an
// error of -Vbus x td / T x sign(i), made smooth through zero current.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "sim/plant.h"

namespace bench {

// How one leg is driven in a PWM period.
struct LegDrive {
    bool high = false;           // the high-side gate follows the timer
    bool low = false;            // the low-side gate follows the timer
    double duty = 0.5;           // fraction of the period the high side is commanded on
    double dead_fraction = 0.0;  // dead time / PWM period, at each switching edge
    // The ripple at this leg's two switching edges [A]: the current at an edge, which
    // decides where the dead time puts the leg, is the mean current plus this.
    double ripple_at_fall_a = 0.0;
    double ripple_at_rise_a = 0.0;
};

// A leg's average voltage [V] against the negative bus rail for a current `current_a`
// out of the leg into the winding, and its slope d(volts)/d(current) [V/A] (never
// positive), for an implicit step.
struct LegVoltage {
    double volts = 0.0;
    double slope_v_per_a = 0.0;
};

// The smooth sign of a current, tanh(i / knee), and its slope d(s)/d(i) [1/A].
struct SmoothSign {
    double s = 0.0;
    double ds_di = 0.0;
};

class Inverter {
public:
    explicit Inverter(double knee_a) : knee_a_(knee_a) {}

    // The drive of each leg from the timer's report; a stopped counter drives nothing,
    // a gate pin driven high as a plain output holds its switch on. (Both switches of a
    // leg on at once would short the bus; the bridge is taken to survive it unchanged.)
    // `extra_dead_time_s` adds to the timer's dead time what the gate driver and the
    // switches add (their turn-off delay beyond their turn-on delay).
    static void LegsFromPwm(const sim::PwmState& pwm, LegDrive legs[3],
                            double extra_dead_time_s = 0.0);

    // A leg on a bus of `bus_v` (the supply's voltage at that step).
    LegVoltage Leg(const LegDrive& drive, double current_a, double bus_v) const
    {
        return Leg(drive, DiodeSign(drive, current_a), bus_v);
    }
    // The same in two parts, for a caller that works out the three legs' signs (an
    // exponential each) before their voltages: the sign of the current that decides
    // which diode holds the leg while its switches are off, and the leg with that sign.
    SmoothSign DiodeSign(const LegDrive& drive, double current_a) const;
    static LegVoltage Leg(const LegDrive& drive, const SmoothSign& sign, double bus_v);
    // The smooth sign of a current at a switching edge, which picks its diode.
    SmoothSign EdgeSign(double current_a) const { return SignOf(current_a, knee_a_); }
    // A leg whose switches are both off the whole period.
    static bool Floating(const LegDrive& drive) { return !drive.high && !drive.low; }

private:
    static SmoothSign SignOf(double current_a, double knee_a);
    // Either edge's ripple is other than zero (of either sign): one test of the two
    // values' bits but their signs.
    static bool HasEdgeRipple(const LegDrive& drive)
    {
        return ((std::bit_cast<uint64_t>(drive.ripple_at_fall_a) |
                 std::bit_cast<uint64_t>(drive.ripple_at_rise_a))
                << 1U) != 0U;
    }

    double knee_a_;
};

inline SmoothSign Inverter::SignOf(double current_a, double knee_a)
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

inline SmoothSign Inverter::DiodeSign(const LegDrive& drive, double current_a) const
{
    if (HasEdgeRipple(drive) && drive.high && drive.low) {
        // Each edge's dead time follows the current at that edge.
        const SmoothSign fall = SignOf(current_a + drive.ripple_at_fall_a, knee_a_);
        const SmoothSign rise = SignOf(current_a + drive.ripple_at_rise_a, knee_a_);
        return {(fall.s + rise.s) / 2.0, (fall.ds_di + rise.ds_di) / 2.0};
    }
    return SignOf(current_a, knee_a_);
}

inline LegVoltage Inverter::Leg(const LegDrive& drive, const SmoothSign& sign, double bus_v)
{
    // s is the smooth sign of the current; (1 - s) / 2 the share of a free-wheeling
    // interval in which the upper diode holds the leg high.
    LegVoltage out;
    if (drive.high && drive.low) {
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
