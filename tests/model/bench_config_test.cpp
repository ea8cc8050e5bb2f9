// The bench file's roughness parameters: their units, the realistic profile, and the
// values refused when the file is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

#include "bench_config.h"

namespace {

// Cuts this source file's own path at its last "/tests/" to get the repository root, so the bench
// files are found whatever the working directory. It needs the path in __FILE__ to contain
// "/tests/".
std::string SourcePath(const std::string& relative)
{
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/" + relative;
}

// Writes the text to a temporary file because LoadBenchConfig takes a path. The process id keeps
// test processes running side by side apart; calls within one process reuse the same name, so they
// must not overlap.
bench::BenchConfig Load(const std::string& text)
{
    const std::string path =
        ::testing::TempDir() + "oryx_bench_config_test_" + std::to_string(::getpid()) + ".toml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path) << text;
    bench::BenchConfig config;
    try {
        config = bench::LoadBenchConfig(path);
    } catch (...) {
        // A refused text is the usual case here, so the file is removed on this path too; the
        // rethrow hands the caller the original exception with its message.
        std::remove(path.c_str());
        throw;
    }
    std::remove(path.c_str());
    return config;
}

TEST(BenchConfigTest, TheDefaultFileHasEveryRoughnessOffAndTheProfileEveryOneOn)
{
    const bench::BenchConfig off = bench::LoadBenchConfig(SourcePath("bench/default_bench.toml"));
    const bench::MotorParams built_in;
    EXPECT_EQ(off.motor.switching_ripple, built_in.switching_ripple);
    EXPECT_EQ(off.motor.extra_dead_time_s, 0.0);
    EXPECT_EQ(off.motor.source_resistance_ohm, 0.0);
    EXPECT_EQ(off.motor.backlash_rad, 0.0);
    EXPECT_EQ(off.motor.torsional_stiffness_nm_per_rad, 0.0);
    EXPECT_EQ(off.motor.cogging_nm, 0.0);
    EXPECT_EQ(off.motor.cogging_slots, built_in.cogging_slots);
    EXPECT_EQ(off.motor.cogging_poles, built_in.cogging_poles);
    EXPECT_DOUBLE_EQ(off.motor.torsional_damping_ratio, built_in.torsional_damping_ratio);
    EXPECT_EQ(off.sensors.angle_latency_s, 0.0);
    EXPECT_EQ(off.sensors.angle_nonlinearity_counts, 0.0);
    EXPECT_EQ(off.sensors.angle_noise_rms_counts, 0.0);

    const bench::BenchConfig on =
        bench::LoadBenchConfig(SourcePath("bench/profiles/realistic.toml"));
    EXPECT_TRUE(on.motor.switching_ripple);
    EXPECT_DOUBLE_EQ(on.motor.source_resistance_ohm, 0.3);
    EXPECT_DOUBLE_EQ(on.motor.bus_capacitance_f, 470e-6);
    EXPECT_FALSE(on.motor.source_sinks_current);
    EXPECT_DOUBLE_EQ(on.motor.backlash_rad, 0.25 * std::numbers::pi / 180.0);
    EXPECT_GT(on.motor.torsional_stiffness_nm_per_rad, 0.0);
    EXPECT_DOUBLE_EQ(on.motor.cogging_nm, 2e-3);
    // A 14-bit magnetic angle sensor at its datasheets' level: 2.7 LSB rms, +-0.8 deg.
    EXPECT_DOUBLE_EQ(on.sensors.angle_noise_rms_counts, 2.7);
    EXPECT_NEAR(on.sensors.angle_nonlinearity_counts * 360.0 / 16384.0, 0.8, 0.001);
    EXPECT_GT(on.motor.bus_bleed_resistance_ohm, 0.0);
    EXPECT_GT(on.motor.output_coulomb_friction_nm, 0.0);
    EXPECT_DOUBLE_EQ(on.sensors.angle_latency_s, 20e-6);
    EXPECT_GT(on.sensors.angle_nonlinearity_counts, 0.0);
    // What the profile does not name stays the default bench's.
    EXPECT_DOUBLE_EQ(on.motor.resistance_ohm, built_in.resistance_ohm);
}

// The back-EMF grows in proportion to the torque constant: 50.8 V at 0.6 Nm/A becomes 47.4 V at
// 0.56, which passes under 48 V, and 25.4 V at 0.3, which a 24 V bus refuses.
TEST(BenchConfigTest, RefusesRoughnessOutOfRangeAndABackEmfAboveTheBus)
{
    // Each text is paired with a fragment its error message must contain, so a refusal for some
    // other reason does not count.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"[inverter]\nswitching_ripple = 1\n", "true or false"},
        {"[inverter]\nextra_dead_time_ns = 1500.0\n", "extra_dead_time_ns"},
        {"[supply]\nsource_resistance_ohm = 0.5\n", "bus_capacitance_uf"},
        {"[supply]\nsource_resistance_ohm = -1.0\nbus_capacitance_uf = 470.0\n", "supply"},
        {"[supply]\nsinks = false\n", "unknown bench parameter 'supply.sinks'"},
        {"[drivetrain]\nbacklash_deg = 12.0\n", "backlash_deg"},
        {"[drivetrain]\nbacklash_deg = 1.0\noutput_inertia_kgm2 = 0.0\n", "output_inertia"},
        {"[drivetrain]\ncogging_amplitude_mnm = -1.0\n", "cogging_amplitude_mnm"},
        {"[drivetrain]\ncogging_slots = 2\n", "cogging_slots"},
        {"[drivetrain]\ncogging_slots = 24.5\n", "whole number"},
        {"[drivetrain]\ncogging_poles = 27\n", "even"},
        {"[drivetrain]\ntorsional_stiffness_nm_per_rad = 1.0e7\n", "too high for the step"},
        {"[sensors]\nangle_latency_us = 2000.0\n", "angle_latency_us"},
        {"[sensors]\nangle_nonlinearity_counts = 100.0\n", "angle_nonlinearity_counts"},
        {"[sensors]\nangle_nonlinearity_harmonic = 0\n", "angle_nonlinearity_harmonic"},
        // 0.6 Nm/A: 50.8 V line to line at 700 rpm, above the 48 V bus.
        {"[motor]\ntorque_constant_nm_per_a = 0.6\n", "back-EMF at the 700 rpm trip"},
        {"[motor]\ntorque_constant_nm_per_a = 0.3\n[inverter]\nbus_v = 24.0\n", "back-EMF"},
    };
    for (const auto& c : cases) {
        try {
            (void)Load(c.text);
            // Reached only when Load returned without throwing. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.text << " -> " << error.what();
        }
    }
    // Just below the bus: accepted.
    EXPECT_NO_THROW((void)Load("[motor]\ntorque_constant_nm_per_a = 0.56\n"));
}

}  // namespace
