// The trace shows what the firmware was given beside the truth: the angle sensor's answer
// to the last SPI exchange and the last injected ADC sequence's phase currents. On the
// default bench they follow the true angle and currents; a sensor fault moves them and
// not the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "traced_session.h"

namespace {

struct Spread {
    double mean = 0.0;
    double rms = 0.0;  // about the mean
};

Spread SpreadOf(const std::vector<double>& values)
{
    Spread out;
    for (const double v : values) {
        out.mean += v / static_cast<double>(values.size());
    }
    for (const double v : values) {
        out.rms += (v - out.mean) * (v - out.mean) / static_cast<double>(values.size());
    }
    out.rms = std::sqrt(out.rms);
    return out;
}

// Per gated row: the firmware's angle reading less the true one (wrapped), and phase
// U's conversion less the reading the true current gives through the default zero and
// scale.
struct Seen {
    Spread angle;
    Spread current_u;
};

Seen SeenOf(const std::string& name, const std::string& faults)
{
    const auto stretches = GatedStretchesOfSession(
        name, "", faults + "send A30\\r\nexpect ARMED\nsend Y\nexpect READY AGAIN\n");
    EXPECT_EQ(stretches.size(), 1U);
    std::vector<double> angle;
    std::vector<double> current;
    for (const TraceCells& cells : stretches.at(0)) {
        EXPECT_EQ(cells.size(), 19U);
        double d = std::stod(cells[14]) - std::stod(cells[5]);
        d -= 16384.0 * std::round(d / 16384.0);
        angle.push_back(d);
        current.push_back(std::stod(cells[15]) - (2046.6 - std::stod(cells[6]) / 0.012207));
    }
    EXPECT_GT(angle.size(), 1000U);
    return {SpreadOf(angle), SpreadOf(current)};
}

TEST(TraceReadingsTest, TheFirmwaresReadingsFollowTheTruthAndMoveWithFaults)
{
    const Seen clean = SeenOf("readings_clean", "");
    // The reading is at most a control step old (200 us, a few counts at A30's speeds);
    // the conversion adds the ADC's noise (0.8 count rms) and rounding.
    EXPECT_LT(std::fabs(clean.angle.mean), 3.0);
    EXPECT_LT(clean.angle.rms, 4.0);
    EXPECT_LT(std::fabs(clean.current_u.mean), 1.0);
    EXPECT_GT(clean.current_u.rms, 0.5);
    EXPECT_LT(clean.current_u.rms, 3.0);

    // 30 counts more on U's zero, and +-20 counts of uniform noise on the angle: the
    // readings move by them, the true columns they are compared with do not.
    const Seen faulty = SeenOf("readings_faulty",
                               "fault adc-offset 2076.6 2051.3 2043.8\n"
                               "fault enc-noise 20\n");
    EXPECT_NEAR(faulty.current_u.mean, 30.0, 2.0);
    EXPECT_GT(faulty.angle.rms, 8.0);  // 20 / sqrt(3) = 11.5 counts rms, and the lag
}

}  // namespace
