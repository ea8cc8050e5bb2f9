// The PWM ripple of the phase currents, in closed form. On the centre-aligned timer a
// leg with duty d is commanded high for d of the period around the counter's bottom
// (phase 0) and low around its peak (phase 1/2). As it switches, each switch's turn-on
// comes a dead time after the other's turn-off, and in between the current's diode
// holds the leg: low for current out of the leg, high for current into it. So the leg's
// fall (high to low, the count rising through its compare) comes late by the dead time
// for current into the leg, its rise late for current out of it: a pulse of width
// d - s x td/T (s the mean sign of the edges' currents) whose centre moves off the bottom.
// Across the star, winding k sees its leg's voltage less the mean of the three; what the
// averaged bridge hides is that voltage's departure from its period mean, integrated
// over the inductance:
//   ripple_k(phase) = Vbus T / L x (g_k(phase) - mean_j g_j(phase)),
// with g the integral of (high - width) from the pulse's centre, which has zero mean, so
// the ripple averages out over a period and the averaged model's current stays the mean.
#pragma once

namespace bench {

class Inverter;
struct LegDrive;

// A leg's pulse in the period: high for `width` of it around `centre` (phases).
struct LegPulse {
    double centre = 0.0;
    double width = 0.5;
};

// The integral of (high - width) over the phases from the centre of a pulse of `width`
// centred at phase 0 to `phase` (any phase; the shape repeats each period).
double RippleShape(double width, double phase);

// The pulse as commanded, and as it switches with the dead time `dead_fraction` (of the
// period) for the currents' smooth signs `s_fall` and `s_rise` at the two edges (+1:
// out of the leg).
LegPulse CommandedPulse(double duty);
LegPulse SwitchedPulse(double duty, double dead_fraction, double s_fall, double s_rise);

// The ripple [A] of the current out of leg `leg` at `phase`, with the three legs
// switching as `pulses`; `volt_seconds_per_henry` is Vbus x T / L.
double LegRippleA(const LegPulse pulses[3], unsigned leg, double phase,
                  double volt_seconds_per_henry);

// The three legs as they switch with mean currents `current_a` out of them: the diode
// at each edge is chosen by the current there (the mean plus the ripple at the edge),
// the ripple found from the pattern of the mean currents' signs and twice more from the
// pattern that gives. Writes each leg's edge ripples into `legs` (for the averaged dead-time error)
// and the pulses into `pulses`.
void SwitchedPulses(LegDrive legs[3], const double current_a[3], double volt_seconds_per_henry,
                    const Inverter& inverter, LegPulse pulses[3]);

// All three legs switching, both switches of each following the timer: the only
// pattern with a ripple of this form.
bool AllLegsSwitching(const LegDrive legs[3]);

// Leg `leg`'s commanded switching edges within the period: the fall (high to low) as the
// count rises through its compare, and the rise as it falls back through it; the
// current there picks the diode for the dead time that follows.
double FallPhase(double duty);
double RisePhase(double duty);

}  // namespace bench
