// The bus as the bridge sees it: a source of `source_v` behind a series resistance,
// and the bus capacitor. Current drawn by the bridge discharges the capacitor through
// the source's resistance; current the bridge returns (regeneration) charges it, and
// when the source cannot sink current the capacitor alone takes it, so the bus rises.
// A bleed resistor across the capacitor drains it back to the source's voltage
// afterwards. With no resistance the bus is stiff.
#pragma once

namespace bench {

struct SupplyParams {
    double source_v = 48.0;
    double resistance_ohm = 0.0;
    double capacitance_f = 0.0;
    bool sinks_current = true;
    double bleed_resistance_ohm = 0.0;  // across the capacitor; 0: none
};

class Supply {
public:
    explicit Supply(const SupplyParams& params) : params_(params), volts_(params.source_v) {}

    // Advances by dt with the bridge drawing `bus_current_a` from the bus (negative when
    // it returns current).
    void Step(double dt_s, double bus_current_a);
    double Volts() const { return volts_; }
    bool Stiff() const { return params_.resistance_ohm <= 0.0; }
    // Takes what moves of `other`, a supply with the same parameters.
    void TakeMotionOf(const Supply& other) { volts_ = other.volts_; }

private:
    SupplyParams params_;
    double volts_;  // what moves
};

}  // namespace bench
