// The bench's current-sensor front end that the captures read: the inverted sign and
// the scale, the ADC range, the faults, and noise that repeats with its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plant/current_sensors.h"
#include "plant/sensor_faults.h"

namespace {

bench::SensorParams Quiet()
{
    // Only the random noise is set to zero, which makes exact readings testable; the zeros and the
    // scale stay at their defaults.
    bench::SensorParams params;
    params.adc_noise_rms_counts = 0.0;
    return params;
}

class CaptureCurrentSensorsTest : public ::testing::Test {
protected:
    // Tests change this after building a sensor and expect the next reading to follow, so it has
    // to outlive the sensors made from it.
    bench::SensorFaults faults_;
};

TEST_F(CaptureCurrentSensorsTest, CurrentOutOfALegReadsBelowItsZeroAt12207MicroampsACount)
{
    bench::CurrentSensors sensors(Quiet(), 1U, faults_);
    EXPECT_EQ(sensors.Reading(0U, 0.0), 2047U);  // 2046.6 rounded
    // 0.5 A / 12.207 mA is 40.96 counts; 2046.6 - 40.96 = 2005.64, which rounds to 2006.
    EXPECT_EQ(sensors.Reading(0U, 0.5), 2006U);  // 41 counts = 0.5 A
    EXPECT_EQ(sensors.Reading(0U, -0.5), 2088U);
    EXPECT_EQ(sensors.Reading(1U, 1.0), 2051U - 82U);
    EXPECT_EQ(sensors.Reading(2U, 100.0), 0U) << "the ADC's range";
    EXPECT_EQ(sensors.Reading(2U, -100.0), 4095U);
}

TEST_F(CaptureCurrentSensorsTest, FaultsMoveTheZerosAndAddNoiseInItsBand)
{
    bench::CurrentSensors sensors(Quiet(), 1U, faults_);
    faults_.adc_zero_counts = std::array<double, 3>{1700.0, 2048.0, 2400.0};
    EXPECT_EQ(sensors.Reading(0U, 0.0), 1700U);
    EXPECT_EQ(sensors.Reading(2U, 0.0), 2400U);
    // Without this reset the noise below would be centred on the faulty 2048 of leg 1 instead of
    // its normal zero near 2051.
    faults_.adc_zero_counts.reset();
    faults_.adc_noise_counts = 20.0;
    uint16_t lowest = 4095U;
    uint16_t highest = 0U;
    for (int k = 0; k < 1000; ++k) {
        const uint16_t reading = sensors.Reading(1U, 0.0);
        lowest = std::min(lowest, reading);
        highest = std::max(highest, reading);
    }
    EXPECT_GE(lowest, 2051U - 20U);
    EXPECT_LE(highest, 2051U + 21U);
    // The bounds above would also pass with no noise at all; this demands that 1000 readings
    // spread over most of the band.
    EXPECT_GT(highest - lowest, 35);
}

TEST_F(CaptureCurrentSensorsTest, TheSameSeedGivesTheSameNoise)
{
    const auto readings = [this](uint64_t seed) {
        // A new sensor for each call restarts the noise from the seed. The default parameters are
        // used because Quiet() would make the readings of seeds 7 and 8 equal.
        bench::CurrentSensors sensors(bench::SensorParams{}, seed, faults_);
        std::vector<uint16_t> out;
        for (int k = 0; k < 200; ++k) {
            out.push_back(sensors.Reading(static_cast<unsigned>(k % 3), 0.0));
        }
        return out;
    };
    EXPECT_EQ(readings(7U), readings(7U));
    EXPECT_NE(readings(7U), readings(8U));
}

}  // namespace
