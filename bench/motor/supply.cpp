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
    if (!params_.sinks_current && volts_ >= source_v) {
        // The source's diode blocks: the capacitor alone supplies or takes the current,
        // until the bus falls back to the source.
        const double alone = volts_ - bus_current_a * dt_s / c;
        if (alone >= source_v) {
            volts_ = alone;
            return;
        }
    }
    // The RC node under a constant current over the step, solved exactly.
    const double settled = source_v - params_.resistance_ohm * bus_current_a;
    const double next =
        settled + (volts_ - settled) * std::exp(-dt_s / (params_.resistance_ohm * c));
    volts_ = params_.sinks_current ? next : std::min(next, std::max(volts_, source_v));
}

}  // namespace bench
