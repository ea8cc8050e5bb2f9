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
    const double counts = zero - current_a * kMaPerA / params_.ma_per_count;
    const bool noisy = params_.adc_noise_rms_counts > 0.0;
    const GaussianDraw draw = noisy ? noise_.DrawGaussian() : GaussianDraw{};
    const double fault_noise =
        faults_.adc_noise_counts > 0.0 ? faults_.adc_noise_counts * noise_.Uniform() : 0.0;
    const auto reading = [&](double gaussian) {
        double noisy_counts = counts;
        if (noisy) {
            noisy_counts += params_.adc_noise_rms_counts * gaussian;
        }
        if (faults_.adc_noise_counts > 0.0) {
            noisy_counts += fault_noise;
        }
        return Rounded(noisy_counts);
    };
    // The reading rises with the noise, so most draws need only its quick value.
    return noisy ? Noise::OfGaussian(draw, reading) : reading(0.0);
}

uint16_t CurrentSensors::Rounded(double counts)
{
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
