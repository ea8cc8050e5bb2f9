// The PWM ripple of the phase currents, in closed form. On the centre-aligned timer a
// leg with duty d is high for d of the period around the counter's bottom (phase 0)
// and low around its peak (phase 1/2). Across the star, winding k sees its leg's
// voltage less the mean of the three; what the averaged bridge hides is that voltage's
// departure from its period mean, integrated over the inductance:
//   ripple_k(phase) = Vbus T / L x (g(d_k, phase) - mean_j g(d_j, phase)),
// with g(d, phase) the integral of (high(d, phase) - d), which has zero mean, so the
// ripple averages out over a period and the averaged model's current stays the mean.
#pragma once

namespace bench {

struct LegDrive;

// The integral of (high - d) over the period's phase 0..phase, for a leg high around
// phase 0 with duty d (phase in [0, 1)).
double RippleShape(double duty, double phase);

// The ripple [A] of the current out of leg `leg` at `phase`, with all three legs
// switching at their duties; `volt_seconds_per_henry` is Vbus x T / L.
double LegRippleA(const LegDrive legs[3], unsigned leg, double phase,
                  double volt_seconds_per_henry);

// All three legs switching, both switches of each following the timer: the only
// pattern with a ripple of this form.
bool AllLegsSwitching(const LegDrive legs[3]);

// Leg `leg`'s switching edges within the period: the fall (high to low) as the count
// rises through its compare, and the rise as it falls back through it.
double FallPhase(double duty);
double RisePhase(double duty);

}  // namespace bench
