#include "motor/ripple.h"

#include <algorithm>
#include <cmath>

#include "motor/inverter.h"

namespace bench {

double RippleShape(double width, double phase)
{
    phase -= std::floor(phase);
    const double half = width / 2.0;
    if (phase <= half) {
        return phase * (1.0 - width);
    }
    if (phase <= 1.0 - half) {
        return width * (0.5 - phase);
    }
    return (phase - 1.0) * (1.0 - width);
}

LegPulse CommandedPulse(double duty)
{
    return {0.0, duty};
}

LegPulse SwitchedPulse(double duty, double dead_fraction, double s_fall, double s_rise)
{
    // The fall at d/2, late by the dead time as far as the current runs into the leg; the
    // rise at 1 - d/2, late as far as it runs out of it.
    const double fall = duty / 2.0 + dead_fraction * (1.0 - s_fall) / 2.0;
    const double rise = -duty / 2.0 + dead_fraction * (1.0 + s_rise) / 2.0;
    return {(fall + rise) / 2.0, std::clamp(fall - rise, 0.0, 1.0)};
}

double LegRippleA(const LegPulse pulses[3], unsigned leg, double phase,
                  double volt_seconds_per_henry)
{
    double shapes[3];
    double mean = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        shapes[k] = RippleShape(pulses[k].width, phase - pulses[k].centre);
        mean += shapes[k] / 3.0;
    }
    return volt_seconds_per_henry * (shapes[leg] - mean);
}

void SwitchedPulses(LegDrive legs[3], const double current_a[3], double volt_seconds_per_henry,
                    const Inverter& inverter, LegPulse pulses[3])
{
    // First the pattern of the mean currents' signs, then the edges' own.
    for (unsigned k = 0; k < 3; ++k) {
        const double s = inverter.EdgeSign(current_a[k]).s;
        pulses[k] = SwitchedPulse(legs[k].duty, legs[k].dead_fraction, s, s);
    }
    constexpr int kPasses = 2;
    for (int pass = 0; pass <= kPasses; ++pass) {
        for (unsigned k = 0; k < 3; ++k) {
            legs[k].ripple_at_fall_a =
                LegRippleA(pulses, k, FallPhase(legs[k].duty), volt_seconds_per_henry);
            legs[k].ripple_at_rise_a =
                LegRippleA(pulses, k, RisePhase(legs[k].duty), volt_seconds_per_henry);
        }
        if (pass == kPasses) {
            return;
        }
        LegPulse next[3];
        for (unsigned k = 0; k < 3; ++k) {
            const double s_fall = inverter.EdgeSign(current_a[k] + legs[k].ripple_at_fall_a).s;
            const double s_rise = inverter.EdgeSign(current_a[k] + legs[k].ripple_at_rise_a).s;
            next[k] = SwitchedPulse(legs[k].duty, legs[k].dead_fraction, s_fall, s_rise);
        }
        std::copy(next, next + 3, pulses);
    }
}

bool AllLegsSwitching(const LegDrive legs[3])
{
    for (unsigned k = 0; k < 3; ++k) {
        if (!legs[k].high || !legs[k].low) {
            return false;
        }
    }
    return true;
}

double FallPhase(double duty)
{
    return duty / 2.0;
}

double RisePhase(double duty)
{
    return 1.0 - duty / 2.0;
}

}  // namespace bench
