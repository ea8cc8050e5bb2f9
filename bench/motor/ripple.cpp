/*
 * Evaluates the phase-current ripple of a centre-aligned bridge at one point of the period, from
 * the three duties and a common scale, and locates a leg's two switching edges.
 */
#include "motor/ripple.h"

#include "motor/inverter.h"

namespace bench {

double RippleShape(double duty, double phase)
{
    const double half = duty / 2.0;
    if (phase <= half) {
        return phase * (1.0 - duty);
    }
    if (phase <= 1.0 - half) {
        // The pieces join without a jump at the edges: for duty 0.5 at phase 0.25, this line and
        // the branch above both give 0.125.
        return duty * (0.5 - phase);
    }
    return (phase - 1.0) * (1.0 - duty);
}

double LegRippleA(const LegDrive legs[3], unsigned leg, double phase, double volt_seconds_per_henry)
{
    double mean = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        mean += RippleShape(legs[k].duty, phase) / 3.0;
    }
    return volt_seconds_per_henry * (RippleShape(legs[leg].duty, phase) - mean);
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
