#include "motor/motor.h"

#include <algorithm>
#include <cmath>

namespace bench {

PmsmParams PmsmParamsOf(const MotorParams& params)
{
    PmsmParams out;
    out.resistance_ohm = params.resistance_ohm;
    out.inductance_h = params.inductance_h;
    out.pole_pairs = params.pole_pairs;
    out.flux_linkage_wb =
        params.torque_constant_nm_per_a / (1.5 * static_cast<double>(params.pole_pairs));
    return out;
}

DrivetrainParams DrivetrainParamsOf(const MotorParams& params)
{
    DrivetrainParams out;
    out.rotor_inertia_kgm2 = params.rotor_inertia_kgm2;
    out.output_inertia_kgm2 = params.output_inertia_kgm2;
    out.gear_ratio = params.gear_ratio;
    out.coulomb_friction_nm = params.coulomb_friction_nm;
    out.stiction_ratio = params.stiction_ratio;
    out.viscous_friction_nm_s = params.viscous_friction_nm_s;
    return out;
}

Motor::Motor(const MotorParams& params)
    : params_(params),
      inverter_(params.bus_v, params.dead_time_knee_a),
      pmsm_(PmsmParamsOf(params)),
      drivetrain_(DrivetrainParamsOf(params)),
      load_torque_nm_(params.load_torque_nm)
{
    Inverter::LegsFromPwm(pwm_, legs_);
}

void Motor::OnPwm(const sim::PwmState& state)
{
    AdvanceTo(state.since);
    pwm_ = state;
    Inverter::LegsFromPwm(pwm_, legs_);
}

void Motor::AdvanceTo(sim::Ticks at)
{
    if (at <= time_) {
        return;
    }
    const double gap_s =
        static_cast<double>(at - time_) / static_cast<double>(sim::kTicksPerSecond);
    const double steps = std::max(1.0, std::ceil(gap_s / params_.max_step_s - 1e-9));
    const double dt_s = gap_s / steps;
    for (int i = 0; i < static_cast<int>(steps); ++i) {
        Step(dt_s);
    }
    time_ = at;
}

void Motor::Step(double dt_s)
{
    const double theta_e = ElectricalAngleRad();
    const double omega_e = static_cast<double>(params_.pole_pairs) * MotorSpeedRadS();
    if (disconnected_) {
        pmsm_.Open();
    } else if (!AnyLegDriven()) {
        pmsm_.FreeWheel(dt_s, params_.bus_v);
    } else {
        pmsm_.Step(dt_s, theta_e, omega_e, inverter_, legs_, leg_of_winding_);
    }
    drivetrain_.Step(dt_s, pmsm_.TorqueNm(ElectricalAngleRad()), load_torque_nm_);
}

bool Motor::AnyLegDriven() const
{
    return std::any_of(std::begin(legs_), std::end(legs_),
                       [](const LegDrive& leg) { return !Inverter::Floating(leg); });
}

double Motor::LegCurrentA(unsigned leg) const
{
    for (unsigned k = 0; k < 3; ++k) {
        if (leg_of_winding_[k] == leg) {
            return pmsm_.CurrentA(k);
        }
    }
    return 0.0;
}

double Motor::ElectricalAngleRad() const
{
    return static_cast<double>(params_.pole_pairs) * MotorAngleRad() + electrical_offset_rad_;
}

double Motor::TorqueNm() const
{
    return pmsm_.TorqueNm(ElectricalAngleRad());
}

void Motor::SetPhaseSwap(bool swapped)
{
    leg_of_winding_ =
        swapped ? std::array<unsigned, 3>{0U, 2U, 1U} : std::array<unsigned, 3>{0U, 1U, 2U};
}

}  // namespace bench
