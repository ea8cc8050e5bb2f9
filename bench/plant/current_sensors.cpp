#include "plant/current_sensors.h"

#include "plant/sensor_faults.h"

namespace bench {

namespace {
constexpr double kFullScale = 4095.0;
constexpr double kMaPerA = 1000.0;
}  // namespace

CurrentSensors::CurrentSensors(const SensorParams& params, uint64_t seed,
                               const SensorFaults& faults)
    : params_(params), faults_(faults), noise_(seed)
{
}

uint16_t CurrentSensors::Reading(unsigned phase, double current_a)
{
    const double zero =
        faults_.adc_zero_counts ? (*faults_.adc_zero_counts)[phase] : params_.zero_counts[phase];
    double counts = zero - current_a * kMaPerA / params_.ma_per_count;
    if (params_.adc_noise_rms_counts > 0.0) {
        counts += params_.adc_noise_rms_counts * noise_.Gaussian();
    }
    if (faults_.adc_noise_counts > 0.0) {
        counts += faults_.adc_noise_counts * noise_.Uniform();
    }
    // Rounded to the nearest count and held in the 12-bit range: below 0 reads 0, from full
    // scale on full scale, and in between the floor is the truncation.
    const double rounded_up = counts + 0.5;
    if (rounded_up < 0.0) {
        return 0U;
    }
    if (rounded_up >= kFullScale) {
        return static_cast<uint16_t>(kFullScale);
    }
    return static_cast<uint16_t>(rounded_up);
}

}  // namespace bench
