// The bench's ENC14: the reading's direction, scale and quantisation, its alignment with
// the firmware's electrical-angle formula, and its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plant/angle_sensor.h"
#include "plant/sensor_faults.h"
#include "vector/angle.h"

namespace {

constexpr double kRadPerCount = 2.0 * std::numbers::pi / 16384.0;

class Enc14AngleSensorTest : public ::testing::Test {
protected:
    // Declared before sensor_, because members are constructed in declaration order and sensor_ is
    // built from it.
    bench::SensorFaults faults_;
    bench::AngleSensor sensor_{bench::SensorParams{}, 1U, faults_};
};

TEST_F(Enc14AngleSensorTest, TheReadingFallsForForwardRotationBy16384CountsATurn)
{
    EXPECT_EQ(sensor_.Raw(0.0), 409U);  // floor of 409.357
    EXPECT_EQ(sensor_.Raw(1.0 * kRadPerCount), 408U);
    // 409.357 - 410 = -0.643, which wraps to 16383.357 and is floored to 16383.
    EXPECT_EQ(sensor_.Raw(410.0 * kRadPerCount), 16383U) << "wraps below 0";
    EXPECT_EQ(sensor_.Raw(-100.0 * kRadPerCount), 509U);
    EXPECT_EQ(sensor_.Raw(2.0 * std::numbers::pi), 409U);
    EXPECT_EQ(sensor_.Raw(0.0, 100), 509U) << "a jump of 100 counts";
}

TEST_F(Enc14AngleSensorTest, TheFirmwaresElectricalAngleIsFourteenTimesTheShaftAngle)
{
    for (const double turns : {0.0, 0.013, 0.25, 0.5, 0.77, -0.31}) {
        const double shaft = turns * 2.0 * std::numbers::pi;
        const double electrical_counts = 14.0 * turns * 16384.0;
        const uint16_t firmware = Vector_ElectricalAngle(sensor_.Raw(shaft));
        // The remainder drops whole electrical turns and folds the difference into +-8192, so the
        // unwrapped expectation (57344 counts at a quarter turn) can be compared with the
        // firmware's angle directly.
        const double error = std::remainder(firmware - electrical_counts, 16384.0);
        // A count of the sensor is 14 electrical counts; the zero is 0.005 counts off.
        EXPECT_LE(std::fabs(error), 14.1) << turns;
    }
}

TEST_F(Enc14AngleSensorTest, AStuckSensorKeepsItsLastReadingAndNoiseStaysInItsBand)
{
    // This reading has to come before the fault is set, since it is the value the stuck sensor
    // goes on returning.
    const uint16_t before = sensor_.Raw(0.0);
    faults_.enc_stuck = true;
    EXPECT_EQ(sensor_.Raw(0.0), before);
    // One radian is about 2608 counts, so a working sensor would read far from 409 here.
    EXPECT_EQ(sensor_.Raw(1.0), before) << "the shaft turned";
    faults_.enc_stuck = false;
    EXPECT_NE(sensor_.Raw(1.0), before);

    faults_.enc_noise_counts = 40.0;
    // Both starting values lie outside the 14-bit range, so the first reading replaces them.
    int lowest = 1 << 20;
    int highest = -(1 << 20);
    for (int k = 0; k < 1000; ++k) {
        const int raw = sensor_.Raw(0.0);
        lowest = std::min(lowest, raw);
        highest = std::max(highest, raw);
    }
    // With the shaft at 0 the band runs from 369.357 to 449.357 before flooring, well clear of the
    // wrap at 0, so the lowest and highest readings are its true ends.
    EXPECT_GE(lowest, 409 - 41);
    EXPECT_LE(highest, 409 + 40);
    EXPECT_GT(highest - lowest, 70) << "uniform within +-40: nearly the whole band";
}

}  // namespace
