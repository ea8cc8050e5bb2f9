/*
 * Turns the true motor angle into a 14-bit reading, adding latency, nonlinearity, noise and
 * injected faults in turn before wrapping and truncating. A stuck sensor holds the first reading
 * taken after the fault is set, and lets go at the first call after it is cleared.
 */
#include "plant/angle_sensor.h"

#include <cmath>
#include <numbers>

#include "plant/sensor_faults.h"

namespace bench {

namespace {
constexpr double kCountsPerTurn = 16384.0;
}  // namespace

AngleSensor::AngleSensor(const SensorParams& params, uint64_t seed, const SensorFaults& faults)
    : params_(params), faults_(faults), noise_(seed)
{
}

uint16_t AngleSensor::Raw(double motor_angle_rad, int32_t jump_counts, double motor_speed_rad_s)
{
    if (!faults_.enc_stuck) {
        stuck_.reset();
    } else if (stuck_) {
        return *stuck_;
    }
    if (params_.angle_latency_s > 0.0) {
        motor_angle_rad -= motor_speed_rad_s * params_.angle_latency_s;
    }
    // The angle is subtracted, so the reading falls as the motor turns forward.
    double counts = params_.angle_zero_counts + static_cast<double>(jump_counts) -
                    motor_angle_rad * kCountsPerTurn / (2.0 * std::numbers::pi);
    if (params_.angle_nonlinearity_counts > 0.0) {
        counts +=
            params_.angle_nonlinearity_counts *
            std::sin(static_cast<double>(params_.angle_nonlinearity_harmonic) * motor_angle_rad);
    }
    if (params_.angle_noise_rms_counts > 0.0) {
        counts += params_.angle_noise_rms_counts * noise_.Gaussian();
    }
    if (faults_.enc_noise_counts > 0.0) {
        counts += faults_.enc_noise_counts * noise_.Uniform();
    }
    const double wrapped = counts - kCountsPerTurn * std::floor(counts / kCountsPerTurn);
    // Rounding can make a tiny negative count wrap to exactly 16384, which the mask turns into 0;
    // -0.25 wraps to 16383.75 and reads 16383.
    const auto raw = static_cast<uint16_t>(static_cast<uint32_t>(std::floor(wrapped)) & 0x3FFFU);
    if (faults_.enc_stuck) {
        stuck_ = raw;
    }
    return raw;
}

}  // namespace bench
