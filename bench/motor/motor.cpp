#include "motor/motor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
      ahead_(committed_),
      load_torque_nm_(params.load_torque_nm)
{
    Inverter::LegsFromPwm(pwm_, legs_);
    ShowCommitted();
}

void Motor::OnPwm(const sim::PwmState& state)
{
    CommitTo(state.since);
    pwm_ = state;
    Inverter::LegsFromPwm(pwm_, legs_);
    Changed();
}

const Motor::State& Motor::Ahead()
{
    if (!ahead_valid_) {
        ahead_ = committed_;
        Step(ahead_,
             static_cast<double>(NextGrid() - time_) / static_cast<double>(sim::kTicksPerSecond));
        ahead_valid_ = true;
    }
    return ahead_;
}

void Motor::StepCommitted(sim::Ticks to)
{
    if (to == NextGrid()) {
        committed_ = Ahead();
    } else {
        Step(committed_,
             static_cast<double>(to - time_) / static_cast<double>(sim::kTicksPerSecond));
    }
    time_ = to;
    ahead_valid_ = false;
}

void Motor::ShowCommitted()
{
    for (unsigned k = 0; k < 3; ++k) {
        view_.current_a[k] = committed_.pmsm.CurrentA(k);
    }
    view_.angle_rad = committed_.drivetrain.MotorAngleRad();
    view_.speed_rad_s = committed_.drivetrain.MotorSpeedRadS();
    view_time_ = time_;
}

void Motor::Changed()
{
    ahead_valid_ = false;
    ShowCommitted();
}

void Motor::CommitTo(sim::Ticks at)
{
    while (time_ < at) {
        StepCommitted(std::min(NextGrid(), at));
    }
    ShowCommitted();
}

void Motor::AdvanceTo(sim::Ticks at)
{
    while (NextGrid() <= at) {
        StepCommitted(NextGrid());
    }
    if (at <= time_) {
        ShowCommitted();
        return;
    }
    const State& next = Ahead();
    const double f = static_cast<double>(at - time_) / static_cast<double>(NextGrid() - time_);
    const auto blend = [f](double a, double b) { return a + (b - a) * f; };
    for (unsigned k = 0; k < 3; ++k) {
        view_.current_a[k] = blend(committed_.pmsm.CurrentA(k), next.pmsm.CurrentA(k));
    }
    view_.angle_rad = blend(committed_.drivetrain.MotorAngleRad(), next.drivetrain.MotorAngleRad());
    view_.speed_rad_s =
        blend(committed_.drivetrain.MotorSpeedRadS(), next.drivetrain.MotorSpeedRadS());
    view_time_ = at;
}

void Motor::Step(State& state, double dt_s) const
{
    const double pole_pairs = static_cast<double>(params_.pole_pairs);
    const double theta_e = pole_pairs * state.drivetrain.MotorAngleRad() + electrical_offset_rad_;
    const double omega_e = pole_pairs * state.drivetrain.MotorSpeedRadS();
    double torque_nm = 0.0;
    if (disconnected_) {
        state.pmsm.Open();
    } else if (!AnyLegDriven()) {
        state.pmsm.FreeWheel(dt_s, params_.bus_v);
        torque_nm = state.pmsm.TorqueNm(theta_e);
    } else {
        torque_nm = state.pmsm.Step(dt_s, theta_e, omega_e, inverter_, legs_, leg_of_winding_);
    }
    state.drivetrain.Step(dt_s, torque_nm, load_torque_nm_);
}

void Motor::SetMotorAngle(double motor_angle_rad)
{
    committed_.drivetrain.SetAngle(motor_angle_rad);
    Changed();
}

void Motor::SetElectricalOffset(double offset_rad)
{
    electrical_offset_rad_ = offset_rad;
    Changed();
}

void Motor::SetDisconnected(bool disconnected)
{
    disconnected_ = disconnected;
    Changed();
}

void Motor::SetLocked(bool locked)
{
    committed_.drivetrain.SetLocked(locked);
    Changed();
}

void Motor::SetLoadTorque(double output_nm)
{
    load_torque_nm_ = output_nm;
    Changed();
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
            return view_.current_a[k];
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
    // The torque of the currents shown, at the angle shown.
    const double theta = ElectricalAngleRad();
    double iq = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        iq -= view_.current_a[k] * std::sin(theta - 2.0 * std::numbers::pi * k / 3.0);
    }
    return 1.5 * static_cast<double>(params_.pole_pairs) * PmsmParamsOf(params_).flux_linkage_wb *
           2.0 / 3.0 * iq;
}

void Motor::SetPhaseSwap(bool swapped)
{
    leg_of_winding_ =
        swapped ? std::array<unsigned, 3>{0U, 2U, 1U} : std::array<unsigned, 3>{0U, 1U, 2U};
}

}  // namespace bench
