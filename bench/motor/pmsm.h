// The motor's three star-connected windings: phase resistance, inductance and the
// sinusoidal back-EMF of the surface magnets, driven by the inverter's legs. Winding
// currents are positive out of the leg into the winding and always sum to zero.
#pragma once

#include <array>

#include "motor/inverter.h"

namespace bench {

struct PmsmParams {
    double resistance_ohm = 1.0;
    double inductance_h = 0.5e-3;
    double flux_linkage_wb = 0.10 / 21.0;  // Kt / (1.5 x pole pairs)
    unsigned pole_pairs = 14;
};

class Pmsm {
public:
    explicit Pmsm(const PmsmParams& params)
        : params_(params),
          torque_per_iq_sum_nm_(-1.5 * static_cast<double>(params.pole_pairs) *
                                params.flux_linkage_wb * 2.0 / 3.0)
    {
    }

    // A step's first part: the sign of each winding's current that decides which diode
    // holds its leg, winding k connected to leg *winding_legs[k]. Their exponentials are
    // calls: a caller that reads the step's other inputs after this keeps none of them
    // across the calls.
    void DiodeSigns(const Inverter& inverter, const std::array<const LegDrive*, 3>& winding_legs,
                    SmoothSign signs[3]) const;
    // The step's other call: the sines of the electrical angle theta_e - k x 120
    // degrees, k = 0, 1, 2.
    static void PhaseSines(double theta_e, double sin_k[3]);
    // Advances the winding currents by dt at the electrical angle of `sin_k` (PhaseSines)
    // and the speed omega_e, with the signs DiodeSigns gave for the same legs. A linearly
    // implicit step: the dead-time knee makes the leg voltage as steep as 100 ohm near
    // zero current, far stiffer than the winding's own L/R, and the step stays stable
    // through it. Returns the torque of the new currents at that angle. The bus stands at
    // `bus_v`.
    double Step(double dt_s, double omega_e, const SmoothSign signs[3], const double sin_k[3],
                const std::array<const LegDrive*, 3>& winding_legs, double bus_v);
    // The mean current the legs drew from the bus over the last step (negative when they
    // returned it): each leg's current over the share of the period it was high.
    double BusCurrentA() const { return bus_current_a_; }

    // The windings with no leg driven: the diodes return the current to the bus, which
    // pulls it to zero at about Vbus / 2L; once at zero it stays there (the back-EMF is
    // far below the bus, which the bench file ensures). The current it returns to the bus
    // is neglected: a few mA for a few tens of microseconds.
    void FreeWheel(double dt_s, double bus_v);

    // Open windings: no current.
    void Open()
    {
        current_a_ = {0.0, 0.0, 0.0};
        bus_current_a_ = 0.0;
    }

    // Electromagnetic torque at the motor shaft [Nm]: 1.5 x p x flux x iq.
    double TorqueNm(double theta_e) const;
    // Rotor-frame currents (amplitude-invariant) at theta_e.
    double IdA(double theta_e) const;
    double IqA(double theta_e) const;

    double CurrentA(unsigned winding) const { return current_a_[winding]; }
    const PmsmParams& Params() const { return params_; }

    // Takes what moves of `other`, windings with the same parameters: a copy of it made
    // without copying the parameters.
    void TakeMotionOf(const Pmsm& other)
    {
        current_a_ = other.current_a_;
        bus_current_a_ = other.bus_current_a_;
    }

private:
    PmsmParams params_;
    // Step's torque for the sum of i_k x sin(theta - k x 120 degrees): -1.5 x p x flux x 2/3,
    // multiplied out in that order once.
    double torque_per_iq_sum_nm_;
    // What moves.
    std::array<double, 3> current_a_{0.0, 0.0, 0.0};
    double bus_current_a_ = 0.0;
};

}  // namespace bench
