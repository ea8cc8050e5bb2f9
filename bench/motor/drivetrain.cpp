#include "motor/drivetrain.h"

#include <cmath>

namespace bench {

Drivetrain::Drivetrain(const DrivetrainParams& params)
    : params_(params),
      inertia_kgm2_(params.rotor_inertia_kgm2 +
                    params.output_inertia_kgm2 / (params.gear_ratio * params.gear_ratio)),
      output_inertia_at_motor_(params.output_inertia_kgm2 /
                               (params.gear_ratio * params.gear_ratio)),
      half_play_at_motor_rad_(params.backlash_rad * params.gear_ratio / 2.0),
      stiffness_at_motor_(params.torsional_stiffness_nm_per_rad /
                          (params.gear_ratio * params.gear_ratio)),
      damping_at_motor_(0.0),
      two_bodies_(params.backlash_rad > 0.0 || params.torsional_stiffness_nm_per_rad > 0.0)
{
    const double ratio_sq = params.gear_ratio * params.gear_ratio;
    motor_friction_ = {params.coulomb_friction_nm,
                       params.coulomb_friction_nm * params.stiction_ratio,
                       params.viscous_friction_nm_s};
    const double output_coulomb_nm = params.output_coulomb_friction_nm / params.gear_ratio;
    output_friction_ = {output_coulomb_nm, output_coulomb_nm * params.stiction_ratio,
                        params.output_viscous_friction_nm_s / ratio_sq};
    joined_friction_ = {motor_friction_.coulomb_nm + output_friction_.coulomb_nm,
                        motor_friction_.breakaway_nm + output_friction_.breakaway_nm,
                        motor_friction_.viscous_nm_s + output_friction_.viscous_nm_s};
    if (!two_bodies_) {
        joined_friction_ = motor_friction_;  // the gear's friction stands for both
    }
    if (stiffness_at_motor_ > 0.0) {
        const double reduced = params.rotor_inertia_kgm2 * output_inertia_at_motor_ /
                               (params.rotor_inertia_kgm2 + output_inertia_at_motor_);
        damping_at_motor_ =
            2.0 * params.torsional_damping_ratio * std::sqrt(stiffness_at_motor_ * reduced);
    }
}

void Drivetrain::SetLocked(bool locked)
{
    // Angles and contact are kept, so a released rotor starts from rest where it was held.
    locked_ = locked;
    if (locked) {
        speed_rad_s_ = 0.0;
        output_speed_rad_s_ = 0.0;
    }
}

void Drivetrain::SetAngle(double motor_angle_rad)
{
    angle_rad_ = motor_angle_rad;
    output_rad_ = motor_angle_rad;
    engaged_ = 0;
}

double Drivetrain::CoggingNm() const
{
    if (params_.cogging_nm == 0.0) {
        return 0.0;
    }
    // The minus sign makes angle 0 a resting point that pulls the rotor back from either side; 12
    // periods would put such points 30 degrees apart.
    return -params_.cogging_nm *
           std::sin(static_cast<double>(params_.cogging_periods) * angle_rad_);
}

void Drivetrain::Step(double dt_s, double motor_torque_nm, double output_load_nm)
{
    if (locked_) {
        return;
    }
    const double motor_nm = motor_torque_nm + CoggingNm();
    const double output_nm = output_load_nm / params_.gear_ratio;
    if (!two_bodies_) {
        StepRigid(dt_s, motor_nm + output_nm);
    } else if (stiffness_at_motor_ > 0.0) {
        StepCompliant(dt_s, motor_nm, output_nm);
    } else {
        StepWithPlay(dt_s, motor_nm, output_nm);
    }
}

void Drivetrain::StepRigid(double dt_s, double drive_nm)
{
    const double previous = speed_rad_s_;
    const double next = Slide(previous, drive_nm, inertia_kgm2_, dt_s, joined_friction_);
    if (previous == 0.0 && next == 0.0) {
        return;  // it sticks
    }
    angle_rad_ += 0.5 * (previous + next) * dt_s;
    speed_rad_s_ = next;
}

double Drivetrain::TwistOf(double delta) const
{
    const double h = half_play_at_motor_rad_;
    return delta > h ? delta - h : (delta < -h ? delta + h : 0.0);
}

double Drivetrain::EnergyJ() const
{
    const double twist = TwistOf(angle_rad_ - output_rad_);
    const double jm = two_bodies_ ? params_.rotor_inertia_kgm2 : inertia_kgm2_;
    double energy = 0.5 * jm * speed_rad_s_ * speed_rad_s_;
    if (two_bodies_) {
        energy += 0.5 * output_inertia_at_motor_ * output_speed_rad_s_ * output_speed_rad_s_ +
                  0.5 * stiffness_at_motor_ * twist * twist;
    }
    return energy;
}

void Drivetrain::StepCompliant(double dt_s, double motor_nm, double output_nm)
{
    const double jm = params_.rotor_inertia_kgm2;
    const double jo = output_inertia_at_motor_;
    const double h = half_play_at_motor_rad_;
    const double twist = TwistOf(angle_rad_ - output_rad_);
    const bool in_contact = twist != 0.0 || h == 0.0;
    double coupling_nm = 0.0;
    if (in_contact) {
        // The trapezoidal rule: the coupling is the mean over the step of k x twist +
        // c x relative speed, with the twist moving by the mean relative speed; the step's
        // end speeds follow from the coupling, so it is solved for in closed form.
        const double reduced = jm * jo / (jm + jo);
        const double relative = speed_rad_s_ - output_speed_rad_s_;
        const double driven = motor_nm / jm - output_nm / jo;
        const double alpha = stiffness_at_motor_ * dt_s / 4.0 + damping_at_motor_ / 2.0;
        coupling_nm = (stiffness_at_motor_ * twist + alpha * (2.0 * relative + dt_s * driven)) /
                      (1.0 + alpha * dt_s / reduced);
        // Where there is play the flanks push, they never pull.
        if (h > 0.0 && coupling_nm * twist < 0.0) {
            coupling_nm = 0.0;
        }
    }
    const double motor_before = speed_rad_s_;
    const double output_before = output_speed_rad_s_;
    speed_rad_s_ = Slide(motor_before, motor_nm - coupling_nm, jm, dt_s, motor_friction_);
    output_speed_rad_s_ = Slide(output_before, output_nm + coupling_nm, jo, dt_s, output_friction_);
    angle_rad_ += 0.5 * (motor_before + speed_rad_s_) * dt_s;
    output_rad_ += 0.5 * (output_before + output_speed_rad_s_) * dt_s;
    if (in_contact) {
        return;
    }
    const double closed = TwistOf(angle_rad_ - output_rad_);
    if (closed == 0.0) {
        return;
    }
    // The gap closed within the step: the twist's energy comes out of the relative
    // motion, the common motion kept, so that a bounce across the play adds nothing.
    const double relative = speed_rad_s_ - output_speed_rad_s_;
    const double common = (jm * speed_rad_s_ + jo * output_speed_rad_s_) / (jm + jo);
    const double reduced = jm * jo / (jm + jo);
    const double kept_sq = relative * relative - stiffness_at_motor_ * closed * closed / reduced;
    const double kept = kept_sq > 0.0 ? std::copysign(std::sqrt(kept_sq), relative) : 0.0;
    speed_rad_s_ = common + jo / (jm + jo) * kept;
    output_speed_rad_s_ = common - jm / (jm + jo) * kept;
}

void Drivetrain::StepWithPlay(double dt_s, double motor_nm, double output_nm)
{
    const double h = half_play_at_motor_rad_;
    if (engaged_ != 0) {
        // In contact the two move as one, as long as the motor side keeps pushing.
        const double previous = speed_rad_s_;
        const double next =
            Slide(previous, motor_nm + output_nm, inertia_kgm2_, dt_s, joined_friction_);
        // What the motor side passes to the output: its inertia's share beyond the load
        // and its own friction.
        const double output_friction_nm = next == 0.0
                                              ? 0.0
                                              : -std::copysign(output_friction_.coulomb_nm, next) -
                                                    output_friction_.viscous_nm_s * next;
        const double pushed_nm =
            output_inertia_at_motor_ * (next - previous) / dt_s - output_nm - output_friction_nm;
        if (pushed_nm * static_cast<double>(engaged_) >= 0.0) {
            angle_rad_ += 0.5 * (previous + next) * dt_s;
            output_rad_ = angle_rad_ - static_cast<double>(engaged_) * h;
            speed_rad_s_ = next;
            output_speed_rad_s_ = next;
            return;
        }
        engaged_ = 0;  // the motor side falls back: across the gap
    }
    const double motor_before = speed_rad_s_;
    const double output_before = output_speed_rad_s_;
    speed_rad_s_ = Slide(motor_before, motor_nm, params_.rotor_inertia_kgm2, dt_s, motor_friction_);
    output_speed_rad_s_ =
        Slide(output_before, output_nm, output_inertia_at_motor_, dt_s, output_friction_);
    angle_rad_ += 0.5 * (motor_before + speed_rad_s_) * dt_s;
    output_rad_ += 0.5 * (output_before + output_speed_rad_s_) * dt_s;
    const double delta = angle_rad_ - output_rad_;
    if (std::fabs(delta) >= h) {
        // The gap closes: a plastic impact, momentum kept.
        engaged_ = delta > 0.0 ? 1 : -1;
        const double shared = (params_.rotor_inertia_kgm2 * speed_rad_s_ +
                               output_inertia_at_motor_ * output_speed_rad_s_) /
                              inertia_kgm2_;
        speed_rad_s_ = shared;
        output_speed_rad_s_ = shared;
        output_rad_ = angle_rad_ - static_cast<double>(engaged_) * h;
    }
}

}  // namespace bench
