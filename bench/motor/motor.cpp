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
      grid_ticks_(std::max<sim::Ticks>(
          1U, static_cast<sim::Ticks>(
                  std::llround(params.max_step_s * static_cast<double>(sim::kTicksPerSecond))))),
      committed_{Pmsm(PmsmParamsOf(params)), Drivetrain(DrivetrainParamsOf(params))},
      view_(committed_),
      load_torque_nm_(params.load_torque_nm)
{
    Inverter::LegsFromPwm(pwm_, legs_);
}

void Motor::OnPwm(const sim::PwmState& state)
{
    CommitTo(state.since);
    pwm_ = state;
    Inverter::LegsFromPwm(pwm_, legs_);
}

void Motor::StepCommitted(sim::Ticks to)
{
    Step(committed_, static_cast<double>(to - time_) / static_cast<double>(sim::kTicksPerSecond));
    time_ = to;
}

void Motor::CommitTo(sim::Ticks at)
{
    if (at <= time_) {
        return;
    }
    for (sim::Ticks grid = (time_ / grid_ticks_ + 1U) * grid_ticks_; grid <= at;
         grid += grid_ticks_) {
        StepCommitted(grid);
    }
    if (at > time_) {
        StepCommitted(at);
    }
    view_ = committed_;
    view_time_ = time_;
}

void Motor::AdvanceTo(sim::Ticks at)
{
    if (at <= time_) {
        view_ = committed_;
        view_time_ = time_;
        return;
    }
    for (sim::Ticks grid = (time_ / grid_ticks_ + 1U) * grid_ticks_; grid <= at;
         grid += grid_ticks_) {
        StepCommitted(grid);
    }
    view_ = committed_;
    if (at > time_) {
        Step(view_, static_cast<double>(at - time_) / static_cast<double>(sim::kTicksPerSecond));
    }
    view_time_ = at;
}

void Motor::Step(State& state, double dt_s) const
{
    const double pole_pairs = static_cast<double>(params_.pole_pairs);
    const double theta_e = pole_pairs * state.drivetrain.MotorAngleRad() + electrical_offset_rad_;
    const double omega_e = pole_pairs * state.drivetrain.MotorSpeedRadS();
    if (disconnected_) {
        state.pmsm.Open();
    } else if (!AnyLegDriven()) {
        state.pmsm.FreeWheel(dt_s, params_.bus_v);
    } else {
        state.pmsm.Step(dt_s, theta_e, omega_e, inverter_, legs_, leg_of_winding_);
    }
    state.drivetrain.Step(dt_s, state.pmsm.TorqueNm(theta_e), load_torque_nm_);
}

void Motor::SetMotorAngle(double motor_angle_rad)
{
    committed_.drivetrain.SetAngle(motor_angle_rad);
    view_ = committed_;
}

void Motor::SetLocked(bool locked)
{
    committed_.drivetrain.SetLocked(locked);
    view_ = committed_;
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
            return view_.pmsm.CurrentA(k);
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
    return view_.pmsm.TorqueNm(ElectricalAngleRad());
}

void Motor::SetPhaseSwap(bool swapped)
{
    leg_of_winding_ =
        swapped ? std::array<unsigned, 3>{0U, 2U, 1U} : std::array<unsigned, 3>{0U, 1U, 2U};
}

}  // namespace bench
