// The current-sensor front end: per phase a zero near mid-scale, 12.207 mA per count and
// the inverted sign (current out of an inverter leg reads below the zero), white noise,
// and the ADC's 12-bit range.
#pragma once

#include <cstdint>

#include "plant/noise.h"
#include "plant/sensor_faults.h"
#include "plant/sensor_params.h"

namespace bench {

class CurrentSensors {
public:
    // `faults`: what the session injects into the sensors.
    CurrentSensors(const SensorParams& params, uint64_t seed, const SensorFaults& faults);

    // The reading of phase `phase` (0 = U, 1 = V, 2 = W) for `current_a` out of its leg,
    // under the sensor faults in force.
    uint16_t Reading(unsigned phase, double current_a);

private:
    static uint16_t Rounded(double counts);

    SensorParams params_;
    const SensorFaults& faults_;
    Noise noise_;
};

}  // namespace bench
