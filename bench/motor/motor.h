// The bench's motor: the inverter driven by the timer's gate signals, the PMSM windings
// and the drive train behind them, integrated in virtual time between the moments the
// board looks at it (an ADC sample, an angle reading, a PWM report), with at most
// `max_step_s` per step. Faults change the wiring or the mechanics from the moment
// they are set.
#pragma once

#include <array>

#include "motor/drivetrain.h"
#include "motor/inverter.h"
#include "motor/motor_params.h"
#include "motor/pmsm.h"
#include "sim/plant.h"

namespace bench {

class Motor {
public:
    explicit Motor(const MotorParams& params);

    // The bridge as commanded from state.since on; the motor first runs up to then
    // under the previous state.
    void OnPwm(const sim::PwmState& state);
    // Integrates up to `at`; a time in the past changes nothing.
    void AdvanceTo(sim::Ticks at);
    sim::Ticks Time() const { return time_; }

    // Current out of inverter leg `leg` (0 = U, 1 = V, 2 = W) [A]: what the current
    // sensor of that phase measures.
    double LegCurrentA(unsigned leg) const;
    double WindingCurrentA(unsigned winding) const { return pmsm_.CurrentA(winding); }
    // Logical motor and output angles [rad] and speeds [rad/s], positive forward.
    double MotorAngleRad() const { return drivetrain_.MotorAngleRad(); }
    double MotorSpeedRadS() const { return drivetrain_.MotorSpeedRadS(); }
    double OutputAngleRad() const { return drivetrain_.OutputAngleRad(); }
    double OutputSpeedRadS() const { return drivetrain_.OutputSpeedRadS(); }
    // The rotor's electrical angle: pole pairs x motor angle + the magnet's offset.
    double ElectricalAngleRad() const;
    double TorqueNm() const;
    const sim::PwmState& Pwm() const { return pwm_; }
    bool AnyLegDriven() const;

    // Rotor position at the start [rad, logical] and where its d axis lies then.
    void SetMotorAngle(double motor_angle_rad) { drivetrain_.SetAngle(motor_angle_rad); }
    void SetElectricalOffset(double offset_rad) { electrical_offset_rad_ = offset_rad; }

    // Faults.
    void SetDisconnected(bool disconnected) { disconnected_ = disconnected; }
    void SetLocked(bool locked) { drivetrain_.SetLocked(locked); }
    // Windings V and W on each other's leg.
    void SetPhaseSwap(bool swapped);
    void SetLoadTorque(double output_nm) { load_torque_nm_ = output_nm; }
    double LoadTorqueNm() const { return load_torque_nm_; }

private:
    void Step(double dt_s);

    MotorParams params_;
    Inverter inverter_;
    Pmsm pmsm_;
    Drivetrain drivetrain_;
    sim::PwmState pwm_{};
    LegDrive legs_[3];
    std::array<unsigned, 3> leg_of_winding_{0U, 1U, 2U};
    sim::Ticks time_ = 0;
    double electrical_offset_rad_ = 0.0;
    double load_torque_nm_ = 0.0;
    bool disconnected_ = false;
};

PmsmParams PmsmParamsOf(const MotorParams& params);
DrivetrainParams DrivetrainParamsOf(const MotorParams& params);

}  // namespace bench
