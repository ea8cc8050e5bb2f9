// Faults of the bench's sensors, each acting from the moment it is set (the bench's
// counterpart of the board's sim::BoardFaults; a session's are in its InjectedFaults).
#pragma once

#include <array>
#include <optional>

namespace bench {

struct SensorFaults {
    // adc-offset: the zero-current readings U, V, W [counts] instead of the bench's.
    std::optional<std::array<double, 3>> adc_zero_counts;
    double adc_noise_counts = 0.0;  // adc-noise: extra noise, uniform within +-this [counts]
    bool enc_stuck = false;         // enc-stuck: the ENC14 keeps giving one reading
    double enc_noise_counts = 0.0;  // enc-noise: uniform within +-this [counts]
};

}  // namespace bench
