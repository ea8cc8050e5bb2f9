// Parameters of the bench's sensors: the current-sensor front end of the three phases
// and the ENC14 on the motor shaft.
#pragma once

namespace bench {

struct SensorParams {
    // Zero-current readings U, V, W [counts]: mid-scale of the 3.3 V range plus each
    // amplifier's offset, inside the firmware's plausible 1800..2300.
    double zero_counts[3] = {2046.6, 2051.3, 2043.8};
    double ma_per_count = 12.207;       // [mA] per count: 41 counts = 0.5 A
    double adc_noise_rms_counts = 0.8;  // [counts] white noise on every reading
    // ENC14 reading at motor angle 0 [counts]; 409.357 = 5731 / 14 puts the firmware's
    // electrical zero, wrap(-14 raw + 5731), on the rotor's d axis.
    double angle_zero_counts = 409.357;
    double angle_noise_rms_counts = 0.0;  // [counts] a still rotor reads steady
    // The time from the angle's sampling to its latch in the transfer [s]: the reading
    // shows the shaft as it was that long before.
    double angle_latency_s = 0.0;
    // The magnet's and the sensor's periodic error: amplitude [counts] of a sine of the
    // shaft angle at `angle_nonlinearity_harmonic` periods per turn.
    double angle_nonlinearity_counts = 0.0;
    unsigned angle_nonlinearity_harmonic = 1;
};

}  // namespace bench
