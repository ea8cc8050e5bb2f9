/*
 * Integrates the three winding currents of a star-connected motor one step at a time and derives
 * torque and bus current from them. A driven step is three calls: DiodeSigns reads the present
 * currents, PhaseSines the angle, and Step then needs both results, with the same legs. FreeWheel
 * or Open takes its place when no leg drives. All of them leave the currents where the next step
 * starts from.
 */
#include "motor/pmsm.h"

#include <cmath>
#include <numbers>

namespace bench {

namespace {

constexpr double kThird = 2.0 * std::numbers::pi / 3.0;

// cos and sin of theta - k x 120 degrees, k = 0, 1, 2.
void PhaseAngles(double theta, double cos_k[3], double sin_k[3])
{
    // One call for both: the library's sincos gives the bits of its sin and cos.
    double s;
    double c;
    ::sincos(theta, &s, &c);
    const double c120 = std::cos(kThird);
    const double s120 = std::sin(kThird);
    cos_k[0] = c;
    sin_k[0] = s;
    cos_k[1] = c * c120 + s * s120;
    sin_k[1] = s * c120 - c * s120;
    cos_k[2] = c * c120 - s * s120;
    sin_k[2] = s * c120 + c * s120;
}

}  // namespace

void Pmsm::DiodeSigns(const Inverter& inverter, const std::array<const LegDrive*, 3>& winding_legs,
                      SmoothSign signs[3]) const
{
    for (unsigned k = 0; k < 3; ++k) {
        signs[k] = inverter.DiodeSign(*winding_legs[k], current_a_[k]);
    }
}

void Pmsm::PhaseSines(double theta_e, double sin_k[3])
{
    double cos_k[3];
    PhaseAngles(theta_e, cos_k, sin_k);
}

double Pmsm::Step(double dt_s, double omega_e, const SmoothSign sign[3], const double sin_k[3],
                  const std::array<const LegDrive*, 3>& winding_legs, double bus_v)
{
    const double r = params_.resistance_ohm;
    const double l_over_dt = params_.inductance_h / dt_s;

    // L di_k/dt = v_k(i_k) - v_n - R i_k - e_k with the neutral v_n set by the star
    // (the currents sum to zero); v_k linearised at the present current.
    double g[3];
    double inv_d[3];
    double sum_g_over_d = 0.0;
    double sum_inv_d = 0.0;
    double sum_i = 0.0;
    double high_share[3];
    for (unsigned k = 0; k < 3; ++k) {
        const LegVoltage leg = Inverter::Leg(*winding_legs[k], sign[k], bus_v);
        high_share[k] = leg.volts / bus_v;
        const double back_emf = -params_.flux_linkage_wb * omega_e * sin_k[k];
        g[k] = leg.volts - r * current_a_[k] - back_emf;
        // The slope is subtracted, so a leg voltage that falls steeply with current enlarges the
        // denominator and damps the change. With 0.5 mH, 25 us and 1 ohm, a slope of -100 V/A
        // gives 1 / (20 + 1 + 100).
        inv_d[k] = 1.0 / (l_over_dt + r - leg.slope_v_per_a);
        sum_g_over_d += g[k] * inv_d[k];
        sum_inv_d += inv_d[k];
        sum_i += current_a_[k];
    }
    // Solved so that the new currents sum to zero: the three changes add up to -sum_i. Keeping
    // sum_i in it takes out the rounding error of earlier steps, which would otherwise build up.
    const double neutral_v = (sum_g_over_d + sum_i) / sum_inv_d;
    double iq_sum = 0.0;
    bus_current_a_ = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        current_a_[k] += (g[k] - neutral_v) * inv_d[k];
        iq_sum += current_a_[k] * sin_k[k];
        bus_current_a_ += high_share[k] * current_a_[k];
    }
    return torque_per_iq_sum_nm_ * iq_sum;
}

void Pmsm::FreeWheel(double dt_s, double bus_v)
{
    // Clarke, shrink the current vector, back.
    const double alpha = current_a_[0];
    const double beta = (current_a_[1] - current_a_[2]) / std::sqrt(3.0);
    const double magnitude = std::hypot(alpha, beta);
    // At 48 V, 25 us and 0.5 mH the drop is 1.2 A: a 3 A vector is scaled by 0.6, a 1 A vector
    // ends at zero. The test below also keeps a zero magnitude out of the division.
    const double drop = bus_v * dt_s / (2.0 * params_.inductance_h);
    bus_current_a_ = 0.0;
    if (magnitude <= drop) {
        Open();
        return;
    }
    const double scale = (magnitude - drop) / magnitude;
    for (double& current : current_a_) {
        current *= scale;
    }
}

double Pmsm::IdA(double theta_e) const
{
    double cos_k[3];
    double sin_k[3];
    PhaseAngles(theta_e, cos_k, sin_k);
    return 2.0 / 3.0 *
           (current_a_[0] * cos_k[0] + current_a_[1] * cos_k[1] + current_a_[2] * cos_k[2]);
}

double Pmsm::IqA(double theta_e) const
{
    double cos_k[3];
    double sin_k[3];
    PhaseAngles(theta_e, cos_k, sin_k);
    return -2.0 / 3.0 *
           (current_a_[0] * sin_k[0] + current_a_[1] * sin_k[1] + current_a_[2] * sin_k[2]);
}

double Pmsm::TorqueNm(double theta_e) const
{
    return 1.5 * static_cast<double>(params_.pole_pairs) * params_.flux_linkage_wb * IqA(theta_e);
}

}  // namespace bench
