#include "motor/supply.h"

#include <algorithm>
#include <cmath>

namespace bench {

void Supply::Step(double dt_s, double bus_current_a)
{
    if (Stiff()) {
        return;
    }
    const double source_v = params_.source_v;
    const double c = params_.capacitance_f;
    const double bleed = params_.bleed_resistance_ohm;
    if (!params_.sinks_current && volts_ >= source_v) {
        // The source's diode blocks: the capacitor alone supplies or takes the current
        // (and feeds the bleed), until the bus falls back to the source.
        double alone = volts_ - bus_current_a * dt_s / c;
        if (bleed > 0.0) {
            const double settled = -bus_current_a * bleed;
            alone = settled + (volts_ - settled) * std::exp(-dt_s / (bleed * c));
        }
        if (alone >= source_v) {
            volts_ = alone;
            return;
        }
    }
    // The RC node under a constant current over the step, solved exactly; with a bleed,
    // behind the source and the bleed's divider.
    double settled = source_v - params_.resistance_ohm * bus_current_a;
    double resistance = params_.resistance_ohm;
    if (bleed > 0.0) {
        resistance = params_.resistance_ohm * bleed / (params_.resistance_ohm + bleed);
        settled = source_v * bleed / (params_.resistance_ohm + bleed) - resistance * bus_current_a;
    }
    const double next = settled + (volts_ - settled) * std::exp(-dt_s / (resistance * c));
    volts_ = params_.sinks_current ? next : std::min(next, std::max(volts_, source_v));
}

}  // namespace bench
