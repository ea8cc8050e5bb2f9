/*
 * Moves the rotor and the output forward one time step, with every quantity referred to the motor
 * shaft so that both sides add up directly. Step picks one of three models from the parameters:
 * one rigid body, two bodies joined by a spring, or two bodies with rigid contact across a gap.
 * Stiffness takes precedence over pure play, and the spring model handles play as well. Friction
 * enters through Slide, on the motor side only.
 */
#include "motor/drivetrain.h"

#include <cmath>

namespace bench {

// Inertia and stiffness are divided by the gear ratio squared, angles multiplied by it. With the
// defaults, 6.4e-3 at the output becomes 1.0e-4 at the motor, and the total is 2.0e-4. The gear
// ratio must not be 0.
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
    if (stiffness_at_motor_ > 0.0) {
        // The two inertias swing against each other, so the damping ratio refers to their reduced
        // inertia: two of 1.0e-4 give 5.0e-5.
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
    const double next = Slide(previous, drive_nm, inertia_kgm2_, dt_s);
    if (previous == 0.0 && next == 0.0) {
        return;  // it sticks
    }
    // The mean of the old and new speed is used, so a rotor that stops within the step still moves
    // by half its old speed times dt.
    angle_rad_ += 0.5 * (previous + next) * dt_s;
    speed_rad_s_ = next;
}

void Drivetrain::StepCompliant(double dt_s, double motor_nm, double output_nm)
{
    // The shaft's twist beyond the play, and the torque it passes to the output: a
    // contact pushes, it never pulls.
    const double delta = angle_rad_ - output_rad_;
    const double h = half_play_at_motor_rad_;
    // With a half play of 0.04, a delta of 0.05 is a twist of 0.01, -0.05 is -0.01, and 0.02
    // touches nothing.
    const double twist = delta > h ? delta - h : (delta < -h ? delta + h : 0.0);
    double coupling_nm = 0.0;
    if (twist != 0.0) {
        coupling_nm =
            stiffness_at_motor_ * twist + damping_at_motor_ * (speed_rad_s_ - output_speed_rad_s_);
        // When the sides part quickly, damping can outweigh the spring and flip the sign; that
        // would be a pull, so the torque is dropped.
        if (coupling_nm * twist < 0.0) {
            coupling_nm = 0.0;
        }
    }
    const double motor_before = speed_rad_s_;
    const double output_before = output_speed_rad_s_;
    speed_rad_s_ = Slide(motor_before, motor_nm - coupling_nm, params_.rotor_inertia_kgm2, dt_s);
    output_speed_rad_s_ =
        output_before + (output_nm + coupling_nm) * dt_s / output_inertia_at_motor_;
    angle_rad_ += 0.5 * (motor_before + speed_rad_s_) * dt_s;
    output_rad_ += 0.5 * (output_before + output_speed_rad_s_) * dt_s;
}

void Drivetrain::StepWithPlay(double dt_s, double motor_nm, double output_nm)
{
    const double h = half_play_at_motor_rad_;
    if (engaged_ != 0) {
        // In contact the two move as one, as long as the motor side keeps pushing.
        const double previous = speed_rad_s_;
        const double next = Slide(previous, motor_nm + output_nm, inertia_kgm2_, dt_s);
        // The torque the contact must pass for the output to keep up: its inertia times the common
        // acceleration, less its own load. If 0.2 Nm is needed and the load already gives 0.3, the
        // result is -0.1, and a forward contact opens.
        const double pushed_nm = output_inertia_at_motor_ * (next - previous) / dt_s - output_nm;
        if (pushed_nm * static_cast<double>(engaged_) >= 0.0) {
            angle_rad_ += 0.5 * (previous + next) * dt_s;
            output_rad_ = angle_rad_ - static_cast<double>(engaged_) * h;
            speed_rad_s_ = next;
            output_speed_rad_s_ = next;
            return;
        }
        engaged_ = 0;  // the motor side falls back: across the gap
    }
    // After a lost contact this same step is redone from the old speeds, with the two sides apart.
    const double motor_before = speed_rad_s_;
    const double output_before = output_speed_rad_s_;
    speed_rad_s_ = Slide(motor_before, motor_nm, params_.rotor_inertia_kgm2, dt_s);
    output_speed_rad_s_ = output_before + output_nm * dt_s / output_inertia_at_motor_;
    angle_rad_ += 0.5 * (motor_before + speed_rad_s_) * dt_s;
    output_rad_ += 0.5 * (output_before + output_speed_rad_s_) * dt_s;
    const double delta = angle_rad_ - output_rad_;
    if (std::fabs(delta) >= h) {
        // The gap closes: a plastic impact, momentum kept.
        engaged_ = delta > 0.0 ? 1 : -1;
        // Equal inertias at 10 and 0 rad/s both leave at 5. The output is then set exactly on the
        // edge of the gap, so no overshoot remains.
        const double shared = (params_.rotor_inertia_kgm2 * speed_rad_s_ +
                               output_inertia_at_motor_ * output_speed_rad_s_) /
                              inertia_kgm2_;
        speed_rad_s_ = shared;
        output_speed_rad_s_ = shared;
        output_rad_ = angle_rad_ - static_cast<double>(engaged_) * h;
    }
}

}  // namespace bench
