// The bench's plant as the simulated board sees it (sim::Plant): the current sensors and
// the angle sensor, read at the moments the ADC samples and the ENC14 latches, behind a
// source of phase currents and rotor angle: what moves, the bench's motor
// (motor/motor_source.h). The faults of what the sensors see are applied here: the
// sensor faults, and of the motor faults the extra phase current and the angle jump.
#pragma once

#include <cstdint>

#include "injected_faults.h"
#include "plant/angle_sensor.h"
#include "plant/current_sensors.h"
#include "sim/plant.h"

namespace bench {

class PlantSource {
public:
    virtual ~PlantSource() = default;
    // Brings the source up to `at`; a time in the past changes nothing.
    virtual void AdvanceTo(sim::Ticks at) = 0;
    // Current out of inverter leg `leg` (0 = U, 1 = V, 2 = W) [A], as it is at the moment
    // (the PWM ripple included).
    virtual double LegCurrentA(unsigned leg) const = 0;
    // The motor shaft's logical angle [rad] and speed [rad/s], positive forward.
    virtual double MotorAngleRad() const = 0;
    virtual double MotorSpeedRadS() const = 0;
    // The bridge as commanded from state.since on.
    virtual void OnPwm(const sim::PwmState& state) = 0;
};

class BenchPlant : public sim::Plant {
public:
    // The sensor faults and, of the motor faults, the extra phase current and the angle
    // jump are the session's `faults`.
    BenchPlant(PlantSource& source, const SensorParams& params, uint64_t seed,
               const InjectedFaults& faults);

    uint16_t AdcReading(unsigned channel, sim::Ticks at) override;
    uint16_t EncoderRaw(sim::Ticks at) override;
    void OnPwm(const sim::PwmState& state) override;

    // What the firmware was given last: the angle sensor's answer to its last SPI
    // exchange, and each phase's conversion in the ADC's last injected sequence, noise,
    // offsets and faults included (0 before the first).
    uint16_t LastEncoderRaw() const { return last_encoder_raw_; }
    uint16_t LastAdcCounts(unsigned phase) const { return phase < 3U ? last_adc_[phase] : 0U; }

private:
    PlantSource& source_;
    const MotorFaults& motor_faults_;
    CurrentSensors currents_;
    AngleSensor angle_;
    uint16_t last_encoder_raw_ = 0U;
    uint16_t last_adc_[3] = {0U, 0U, 0U};
};

}  // namespace bench
