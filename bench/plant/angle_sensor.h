// The ENC14 on the motor shaft: 16384 counts per turn, the reading decreasing for
// logical forward rotation, quantised (a count is the floor of the angle in counts),
// optional white noise, a conversion latency, a periodic nonlinearity, and its faults
// (stuck, noise).
#pragma once

#include <cstdint>
#include <optional>

#include "plant/noise.h"
#include "plant/sensor_faults.h"
#include "plant/sensor_params.h"

namespace bench {

class AngleSensor {
public:
    // `faults`: what the session injects into the sensors.
    AngleSensor(const SensorParams& params, uint64_t seed, const SensorFaults& faults);

    // The 14-bit reading for the motor shaft at `motor_angle_rad` (logical, positive
    // forward) turning at `motor_speed_rad_s`, moved by `jump_counts` (a slipped magnet),
    // under the sensor faults in force. The latency shows the shaft where it was that
    // long ago, at the speed it has now.
    uint16_t Raw(double motor_angle_rad, int32_t jump_counts = 0, double motor_speed_rad_s = 0.0);

private:
    SensorParams params_;
    const SensorFaults& faults_;
    Noise noise_;
    std::optional<uint16_t> stuck_;
};

}  // namespace bench
