// The mechanics behind the motor shaft: rotor and output inertia through the gear,
// the gear's Coulomb friction with a breakaway (stick-slip) and viscous friction, a
// load torque on the output, and a rotor that may be locked. Angles and speeds are
// logical: positive for forward motion.
//
// The gear as it is, optionally: free play between motor and output (backlash), a
// torsional stiffness of the output side with its damping, and the motor's cogging
// torque. With play or stiffness the rotor and the output are two bodies, the output's
// angle its own, and the output's bearing and seal add a Coulomb and a viscous friction
// of its own; without, one rigid body, whose friction the gear's stands for. The gear's
// friction acts on the motor side.
//
// The stiffness and its damping are integrated by the trapezoidal rule, solved for the
// coupling torque: undriven and without friction the spring-damper's energy is kept
// exactly when undamped and falls otherwise, whatever the step (the step only shifts
// the resonance, by (w dt)^2 / 12). Where there is play the contact pushes, never pulls;
// closing the gap moves the twist's energy out of the bodies' relative motion.
#pragma once

#include <cmath>

namespace bench {

struct DrivetrainParams {
    double rotor_inertia_kgm2 = 1.0e-4;
    double output_inertia_kgm2 = 6.4e-3;
    double gear_ratio = 8.0;
    double coulomb_friction_nm = 0.010;  // referred to the motor shaft
    double stiction_ratio = 1.2;
    double viscous_friction_nm_s = 3.0e-4;        // referred to the motor shaft
    double backlash_rad = 0.0;                    // total free play at the output
    double torsional_stiffness_nm_per_rad = 0.0;  // at the output; 0 = rigid
    double torsional_damping_ratio = 0.1;
    // The output's own bearing and seal, at the output: acting only where the output is
    // a body of its own (play or stiffness).
    double output_coulomb_friction_nm = 0.0;
    double output_viscous_friction_nm_s = 0.0;
    double cogging_nm = 0.0;        // amplitude at the motor shaft
    unsigned cogging_periods = 0U;  // per motor turn: lcm(slots, poles)
};

class Drivetrain {
public:
    explicit Drivetrain(const DrivetrainParams& params);

    // Advances by dt under the motor's electromagnetic torque and the output's load.
    void Step(double dt_s, double motor_torque_nm, double output_load_nm);

    double MotorAngleRad() const { return angle_rad_; }
    double MotorSpeedRadS() const { return speed_rad_s_; }
    // The output's own angle and speed (the rotor's through the gear when rigid).
    double OutputAngleRad() const { return OutputAtMotorRad() / params_.gear_ratio; }
    double OutputSpeedRadS() const { return OutputSpeedAtMotorRadS() / params_.gear_ratio; }
    // The output's angle and speed times the gear ratio: the rotor's when the gear is rigid.
    double OutputAtMotorRad() const { return two_bodies_ ? output_rad_ : angle_rad_; }
    double OutputSpeedAtMotorRadS() const
    {
        return two_bodies_ ? output_speed_rad_s_ : speed_rad_s_;
    }
    // Inertia seen at the motor shaft.
    double InertiaKgm2() const { return inertia_kgm2_; }
    // The cogging torque on the rotor at its present angle.
    double CoggingNm() const;

    void SetLocked(bool locked);
    bool Locked() const { return locked_; }
    // The rotor at `motor_angle_rad`, the output in the middle of the play.
    void SetAngle(double motor_angle_rad);
    // Takes what moves of `other`, a drive train with the same parameters: a copy of it
    // made without copying the parameters.
    void TakeMotionOf(const Drivetrain& other)
    {
        angle_rad_ = other.angle_rad_;
        speed_rad_s_ = other.speed_rad_s_;
        output_rad_ = other.output_rad_;
        output_speed_rad_s_ = other.output_speed_rad_s_;
        engaged_ = other.engaged_;
        locked_ = other.locked_;
    }

    // The twist's energy beyond the play and the two bodies' kinetic energy [J], at the
    // motor shaft.
    double EnergyJ() const;

private:
    // A body's friction: Coulomb and breakaway torque [Nm], viscous [Nm s/rad].
    struct Friction {
        double coulomb_nm = 0.0;
        double breakaway_nm = 0.0;
        double viscous_nm_s = 0.0;
    };
    // The friction-limited speed after dt of a body at `speed` under `drive_nm`: 0 while
    // it sticks.
    static double Slide(double speed, double drive_nm, double inertia, double dt_s,
                        const Friction& friction);
    // The twist beyond the play of a difference `delta` of the two angles.
    double TwistOf(double delta) const;
    void StepRigid(double dt_s, double drive_nm);
    void StepCompliant(double dt_s, double motor_nm, double output_nm);
    void StepWithPlay(double dt_s, double motor_nm, double output_nm);

    DrivetrainParams params_;
    double inertia_kgm2_;
    // Referred to the motor shaft: the output's inertia, half the play, the stiffness and
    // its damping.
    double output_inertia_at_motor_;
    double half_play_at_motor_rad_;
    double stiffness_at_motor_;
    double damping_at_motor_;
    // The friction of the motor side (the gear's), of the output alone and of the two as
    // one body, at the motor shaft.
    Friction motor_friction_;
    Friction output_friction_;
    Friction joined_friction_;
    bool two_bodies_;
    // What moves.
    double angle_rad_ = 0.0;
    double speed_rad_s_ = 0.0;
    double output_rad_ = 0.0;  // at the motor shaft
    double output_speed_rad_s_ = 0.0;
    int engaged_ = 0;  // rigid play: +1 pushing forward, -1 back, 0 across the gap
    bool locked_ = false;
};

// Inline: the common rigid step calls it once per step.
inline double Drivetrain::Slide(double speed, double drive_nm, double inertia, double dt_s,
                                const Friction& friction)
{
    const double coulomb_nm = friction.coulomb_nm;
    if (speed == 0.0) {
        // At rest the gear holds up to its breakaway torque.
        if (std::fabs(drive_nm) <= friction.breakaway_nm) {
            return 0.0;
        }
        const double friction_nm = std::copysign(coulomb_nm, drive_nm);
        return (drive_nm - friction_nm) * dt_s / inertia;
    }
    const double friction_nm = std::copysign(coulomb_nm, speed);
    // Viscous term implicit: stable for any step.
    const double next = (speed * inertia + (drive_nm - friction_nm) * dt_s) /
                        (inertia + friction.viscous_nm_s * dt_s);
    if ((next > 0.0) != (speed > 0.0) && coulomb_nm > 0.0) {
        return 0.0;  // friction stops the rotor; it sticks until the drive breaks away
    }
    return next;
}

}  // namespace bench
