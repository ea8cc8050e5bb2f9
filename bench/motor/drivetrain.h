// The mechanics behind the motor shaft: rotor and output inertia through the gear,
// the gear's Coulomb friction with a breakaway (stick-slip) and viscous friction, a
// load torque on the output, and a rotor that may be locked. Angles and speeds are
// logical: positive for forward motion.
#pragma once

namespace bench {

struct DrivetrainParams {
    double rotor_inertia_kgm2 = 1.0e-4;
    double output_inertia_kgm2 = 6.4e-3;
    double gear_ratio = 8.0;
    double coulomb_friction_nm = 0.010;  // referred to the motor shaft
    double stiction_ratio = 1.2;
    double viscous_friction_nm_s = 3.0e-4;  // referred to the motor shaft
};

class Drivetrain {
public:
    explicit Drivetrain(const DrivetrainParams& params);

    // Advances by dt under the motor's electromagnetic torque and the output's load.
    void Step(double dt_s, double motor_torque_nm, double output_load_nm);

    double MotorAngleRad() const { return angle_rad_; }
    double MotorSpeedRadS() const { return speed_rad_s_; }
    double OutputAngleRad() const { return angle_rad_ / params_.gear_ratio; }
    double OutputSpeedRadS() const { return speed_rad_s_ / params_.gear_ratio; }
    // Inertia seen at the motor shaft.
    double InertiaKgm2() const { return inertia_kgm2_; }

    void SetLocked(bool locked);
    bool Locked() const { return locked_; }
    void SetAngle(double motor_angle_rad) { angle_rad_ = motor_angle_rad; }

private:
    DrivetrainParams params_;
    double inertia_kgm2_;
    double angle_rad_ = 0.0;
    double speed_rad_s_ = 0.0;
    bool locked_ = false;
};

}  // namespace bench
