// The three-phase bridge as the motor sees it: each leg's voltage averaged over a PWM
// period, from the gate signals, the duty, the bus and the dead time. During the dead
// time both switches of a leg are off and the current's free-wheeling diode sets the
// leg: low for current out of the leg, high for current into it. Averaged, that is an
// error of -Vbus x td / T x sign(i), made smooth through zero current.
#pragma once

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
    LegVoltage Leg(const LegDrive& drive, double current_a, double bus_v) const;
    // A leg whose switches are both off the whole period.
    static bool Floating(const LegDrive& drive) { return !drive.high && !drive.low; }

private:
    double knee_a_;
};

}  // namespace bench
