#include "motor/drivetrain.h"

#include <cmath>

namespace bench {

Drivetrain::Drivetrain(const DrivetrainParams& params)
    : params_(params),
      inertia_kgm2_(params.rotor_inertia_kgm2 +
                    params.output_inertia_kgm2 / (params.gear_ratio * params.gear_ratio))
{
}

void Drivetrain::SetLocked(bool locked)
{
    locked_ = locked;
    if (locked) {
        speed_rad_s_ = 0.0;
    }
}

void Drivetrain::Step(double dt_s, double motor_torque_nm, double output_load_nm)
{
    if (locked_) {
        return;
    }
    const double drive_nm = motor_torque_nm + output_load_nm / params_.gear_ratio;
    const double coulomb_nm = params_.coulomb_friction_nm;
    const double previous = speed_rad_s_;
    double next = previous;
    if (previous == 0.0) {
        // At rest the gear holds up to its breakaway torque.
        if (std::fabs(drive_nm) <= coulomb_nm * params_.stiction_ratio) {
            return;
        }
        const double friction_nm = std::copysign(coulomb_nm, drive_nm);
        next = (drive_nm - friction_nm) * dt_s / inertia_kgm2_;
    } else {
        const double friction_nm = std::copysign(coulomb_nm, previous);
        // Viscous term implicit: stable for any step.
        next = (previous * inertia_kgm2_ + (drive_nm - friction_nm) * dt_s) /
               (inertia_kgm2_ + params_.viscous_friction_nm_s * dt_s);
        if ((next > 0.0) != (previous > 0.0)) {
            next = 0.0;  // friction stops the rotor; it sticks until the drive breaks away
        }
    }
    angle_rad_ += 0.5 * (previous + next) * dt_s;
    speed_rad_s_ = next;
}

}  // namespace bench
