// The bench's motor as the plant's source of phase currents and rotor angle, with the
// motor faults applied from the moment they are set.
#pragma once

#include <functional>

#include "injected_faults.h"
#include "motor/motor.h"
#include "motor/motor_params.h"
#include "plant/bench_plant.h"

namespace bench {

class MotorSource : public PlantSource {
public:
    // `sensor_zero_counts`: the angle sensor's reading at motor angle 0, which fixes where
    // the firmware's electrical-angle formula puts the rotor's d axis; the motor's magnets
    // sit there (plus the bench's misalignment). The motor faults are the session's
    // `faults`, applied at each of their changes while the source lives.
    MotorSource(const MotorParams& params, double sensor_zero_counts, InjectedFaults& faults);
    ~MotorSource() override;
    MotorSource(const MotorSource&) = delete;
    MotorSource& operator=(const MotorSource&) = delete;

    void AdvanceTo(sim::Ticks at) override { motor_.AdvanceTo(at); }
    double LegCurrentA(unsigned leg) const override
    {
        return motor_.LegCurrentA(leg) + motor_.LegRippleA(leg);
    }
    double MotorAngleRad() const override { return motor_.MotorAngleRad(); }
    double MotorSpeedRadS() const override { return motor_.MotorSpeedRadS(); }
    void OnPwm(const sim::PwmState& state) override;

    Motor& TheMotor() { return motor_; }
    const MotorFaults& Faults() const { return faults_.motor; }
    // Told of every report that changes the bridge's drive (the safety monitor): the
    // gate signals change only with it.
    void SetPwmObserver(std::function<void(const sim::PwmState&)> observer);

private:
    void ApplyFaults();

    MotorParams params_;
    InjectedFaults& faults_;
    Motor motor_;
    std::function<void(const sim::PwmState&)> observer_;
};

}  // namespace bench
