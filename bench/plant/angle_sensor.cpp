#include "plant/angle_sensor.h"

#include <cmath>
#include <numbers>

#include "plant/sensor_faults.h"

namespace bench {

namespace {
constexpr double kCountsPerTurn = 16384.0;
}  // namespace

AngleSensor::AngleSensor(const SensorParams& params, uint64_t seed) : params_(params), noise_(seed)
{
}

uint16_t AngleSensor::Raw(double motor_angle_rad, int32_t jump_counts)
{
    const SensorFaults& faults = TheSensorFaults();
    if (!faults.enc_stuck) {
        stuck_.reset();
    } else if (stuck_) {
        return *stuck_;
    }
    double counts = params_.angle_zero_counts + static_cast<double>(jump_counts) -
                    motor_angle_rad * kCountsPerTurn / (2.0 * std::numbers::pi);
    if (params_.angle_noise_rms_counts > 0.0) {
        counts += params_.angle_noise_rms_counts * noise_.Gaussian();
    }
    if (faults.enc_noise_counts > 0.0) {
        counts += faults.enc_noise_counts * noise_.Uniform();
    }
    const double wrapped = counts - kCountsPerTurn * std::floor(counts / kCountsPerTurn);
    const auto raw = static_cast<uint16_t>(static_cast<uint32_t>(std::floor(wrapped)) & 0x3FFFU);
    if (faults.enc_stuck) {
        stuck_ = raw;
    }
    return raw;
}

}  // namespace bench
