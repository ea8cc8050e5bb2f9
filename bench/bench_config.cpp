#include "bench_config.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <stdexcept>
#include <toml.hpp>

namespace bench {

namespace {

void RejectUnknownKeys(const toml::value& table, const std::string& where,
                       const std::set<std::string>& known)
{
    for (const auto& [key, value] : table.as_table()) {
        (void)value;
        if (known.count(key) == 0) {
            throw std::runtime_error("unknown bench parameter '" + where + key + "'");
        }
    }
}

// A number parameter: a TOML float or integer, anything else is an error.
void ReadNumber(const toml::value& table, const std::string& where, const std::string& key,
                double* value)
{
    if (!table.contains(key)) {
        return;
    }
    const toml::value& item = toml::find(table, key);
    if (item.is_floating()) {
        *value = item.as_floating();
    } else if (item.is_integer()) {
        *value = static_cast<double>(item.as_integer());
    } else {
        throw std::runtime_error("bench parameter '" + where + key + "' must be a number");
    }
}

struct NumberKey {
    const char* key;
    double MotorParams::*field;
    double scale;  // file unit to the model's SI unit
};

// A whole-number parameter: a TOML integer within first..last.
void ReadCount(const toml::value& table, const std::string& where, const std::string& key,
               unsigned first, unsigned last, unsigned* value)
{
    if (!table.contains(key)) {
        return;
    }
    const toml::value& item = toml::find(table, key);
    if (!item.is_integer() || item.as_integer() < static_cast<std::int64_t>(first) ||
        item.as_integer() > static_cast<std::int64_t>(last)) {
        throw std::runtime_error("bench parameter '" + where + key +
                                 "' must be a whole number in " + std::to_string(first) + ".." +
                                 std::to_string(last));
    }
    *value = static_cast<unsigned>(item.as_integer());
}

// A switch: a TOML boolean.
void ReadSwitch(const toml::value& table, const std::string& where, const std::string& key,
                bool* value)
{
    if (!table.contains(key)) {
        return;
    }
    const toml::value& item = toml::find(table, key);
    if (!item.is_boolean()) {
        throw std::runtime_error("bench parameter '" + where + key + "' must be true or false");
    }
    *value = item.as_boolean();
}

// Reads the number keys of `section`; `other_keys` are the section's keys of other kinds,
// read by the caller.
void ReadNumbers(const toml::value& root, const std::string& section,
                 std::initializer_list<NumberKey> keys, MotorParams* motor,
                 std::initializer_list<const char*> other_keys = {})
{
    if (!root.contains(section)) {
        return;
    }
    const auto& table = toml::find(root, section);
    std::set<std::string> known(other_keys.begin(), other_keys.end());
    for (const NumberKey& key : keys) {
        known.insert(key.key);
    }
    RejectUnknownKeys(table, section + ".", known);
    for (const NumberKey& key : keys) {
        double value = motor->*key.field / key.scale;
        ReadNumber(table, section + ".", key.key, &value);
        motor->*key.field = value * key.scale;
    }
}

void ReadSensors(const toml::value& root, SensorParams* sensors)
{
    if (!root.contains("sensors")) {
        return;
    }
    const auto& table = toml::find(root, "sensors");
    const std::string where = "sensors.";
    RejectUnknownKeys(
        table, where,
        {"zero_u_counts", "zero_v_counts", "zero_w_counts", "ma_per_count", "adc_noise_rms_counts",
         "angle_zero_counts", "angle_noise_rms_counts", "angle_latency_us",
         "angle_nonlinearity_counts", "angle_nonlinearity_harmonic"});
    ReadNumber(table, where, "zero_u_counts", &sensors->zero_counts[0]);
    ReadNumber(table, where, "zero_v_counts", &sensors->zero_counts[1]);
    ReadNumber(table, where, "zero_w_counts", &sensors->zero_counts[2]);
    ReadNumber(table, where, "ma_per_count", &sensors->ma_per_count);
    ReadNumber(table, where, "adc_noise_rms_counts", &sensors->adc_noise_rms_counts);
    ReadNumber(table, where, "angle_zero_counts", &sensors->angle_zero_counts);
    ReadNumber(table, where, "angle_noise_rms_counts", &sensors->angle_noise_rms_counts);
    double latency_us = sensors->angle_latency_s * 1e6;
    ReadNumber(table, where, "angle_latency_us", &latency_us);
    sensors->angle_latency_s = latency_us * 1e-6;
    ReadNumber(table, where, "angle_nonlinearity_counts", &sensors->angle_nonlinearity_counts);
    ReadCount(table, where, "angle_nonlinearity_harmonic", 1U, 16U,
              &sensors->angle_nonlinearity_harmonic);
    for (double zero : sensors->zero_counts) {
        if (zero < 0.0 || zero > 4095.0) {
            throw std::runtime_error("sensors: a zero must lie in the ADC range 0..4095");
        }
    }
    if (sensors->ma_per_count <= 0.0 || sensors->adc_noise_rms_counts < 0.0 ||
        sensors->angle_noise_rms_counts < 0.0) {
        throw std::runtime_error(
            "sensors: ma_per_count must be positive and the noise levels not negative");
    }
    // Beyond 1 ms the reading is older than five control steps; beyond 64 counts the
    // error alone is an encoder jump.
    if (sensors->angle_latency_s < 0.0 || sensors->angle_latency_s > 1e-3 ||
        sensors->angle_nonlinearity_counts < 0.0 || sensors->angle_nonlinearity_counts > 64.0) {
        throw std::runtime_error(
            "sensors: angle_latency_us must lie in 0..1000 and angle_nonlinearity_counts in "
            "0..64");
    }
}

// The rotor's resonance against the output through the gear's stiffness must span many
// motor steps for the explicit coupling to stay accurate.
constexpr double kStepsPerResonanceRadian = 5.0;
// The trip the firmware enforces: 700 motor rpm.
constexpr double kTripMotorRadS = 700.0 * 2.0 * std::numbers::pi / 60.0;

void CheckRoughness(const MotorParams& m)
{
    // The timer's dead time is 2.965 us: a driver takes at most a third of it away.
    if (m.extra_dead_time_s < -1e-6 || m.extra_dead_time_s > 1e-6) {
        throw std::runtime_error("inverter: extra_dead_time_ns must lie in -1000..1000");
    }
    if (m.source_resistance_ohm < 0.0 || m.source_resistance_ohm > 100.0 ||
        m.bus_capacitance_f < 0.0 ||
        (m.source_resistance_ohm > 0.0 && m.bus_capacitance_f <= 0.0)) {
        throw std::runtime_error(
            "supply: source_resistance_ohm must lie in 0..100, and a source resistance needs a "
            "positive bus_capacitance_uf");
    }
    if (m.backlash_rad < 0.0 || m.backlash_rad > 10.0 * std::numbers::pi / 180.0 ||
        m.torsional_stiffness_nm_per_rad < 0.0 || m.torsional_damping_ratio < 0.0 ||
        m.torsional_damping_ratio > 2.0 || m.cogging_nm < 0.0 || m.cogging_nm > 0.1) {
        throw std::runtime_error(
            "drivetrain: backlash_deg must lie in 0..10, torsional_stiffness_nm_per_rad not "
            "be negative, torsional_damping_ratio lie in 0..2 and cogging_amplitude_mnm in "
            "0..100");
    }
    if (m.cogging_poles % 2U != 0U) {
        throw std::runtime_error("drivetrain: cogging_poles must be even (pairs of poles)");
    }
    const bool two_bodies = m.backlash_rad > 0.0 || m.torsional_stiffness_nm_per_rad > 0.0;
    if (two_bodies && m.output_inertia_kgm2 <= 0.0) {
        throw std::runtime_error(
            "drivetrain: backlash or torsional stiffness needs a positive output_inertia_kgm2");
    }
    if (m.torsional_stiffness_nm_per_rad > 0.0) {
        const double at_motor = m.torsional_stiffness_nm_per_rad / (m.gear_ratio * m.gear_ratio);
        const double output_at_motor = m.output_inertia_kgm2 / (m.gear_ratio * m.gear_ratio);
        const double reduced =
            m.rotor_inertia_kgm2 * output_at_motor / (m.rotor_inertia_kgm2 + output_at_motor);
        if (std::sqrt(at_motor / reduced) * m.max_step_s > 1.0 / kStepsPerResonanceRadian) {
            throw std::runtime_error(
                "drivetrain: torsional_stiffness_nm_per_rad too high for the step: the "
                "resonance must span at least 30 steps (lower it or max_step_us)");
        }
    }
    // Line-to-line back-EMF peak: sqrt(3) x flux x electrical speed, flux = Kt / (1.5 p).
    const double line_emf_v = std::sqrt(3.0) * m.torque_constant_nm_per_a / 1.5 * kTripMotorRadS;
    if (line_emf_v >= m.bus_v) {
        throw std::runtime_error(
            "motor: the line-to-line back-EMF at the 700 rpm trip (" + std::to_string(line_emf_v) +
            " V) reaches the bus: the bridge's diodes would rectify while the gates are off; "
            "lower torque_constant_nm_per_a or raise bus_v");
    }
}

}  // namespace

BenchConfig LoadBenchConfig(const std::string& path)
{
    BenchConfig config;
    toml::value root;
    try {
        root = toml::parse(path);
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
    RejectUnknownKeys(
        root, "", {"board", "motor", "inverter", "supply", "drivetrain", "simulation", "sensors"});
    if (root.contains("board")) {
        const auto& board = toml::find(root, "board");
        RejectUnknownKeys(board, "board.", {"pb12_high"});
        config.pb12_high = toml::find_or<bool>(board, "pb12_high", config.pb12_high);
    }
    MotorParams& m = config.motor;
    ReadNumbers(root, "motor",
                {{"resistance_ohm", &MotorParams::resistance_ohm, 1.0},
                 {"inductance_mh", &MotorParams::inductance_h, 1e-3},
                 {"torque_constant_nm_per_a", &MotorParams::torque_constant_nm_per_a, 1.0},
                 {"start_angle_deg", &MotorParams::start_angle_deg, 1.0},
                 {"misalignment_deg_e", &MotorParams::misalignment_deg_e, 1.0}},
                &m);
    ReadNumbers(root, "inverter",
                {{"bus_v", &MotorParams::bus_v, 1.0},
                 {"dead_time_knee_ma", &MotorParams::dead_time_knee_a, 1e-3},
                 {"extra_dead_time_ns", &MotorParams::extra_dead_time_s, 1e-9}},
                &m, {"switching_ripple"});
    if (root.contains("inverter")) {
        ReadSwitch(toml::find(root, "inverter"), "inverter.", "switching_ripple",
                   &m.switching_ripple);
    }
    ReadNumbers(root, "supply",
                {{"source_resistance_ohm", &MotorParams::source_resistance_ohm, 1.0},
                 {"bus_capacitance_uf", &MotorParams::bus_capacitance_f, 1e-6}},
                &m, {"sinks_current"});
    if (root.contains("supply")) {
        ReadSwitch(toml::find(root, "supply"), "supply.", "sinks_current", &m.source_sinks_current);
    }
    ReadNumbers(
        root, "drivetrain",
        {{"rotor_inertia_kgm2", &MotorParams::rotor_inertia_kgm2, 1.0},
         {"output_inertia_kgm2", &MotorParams::output_inertia_kgm2, 1.0},
         {"gear_ratio", &MotorParams::gear_ratio, 1.0},
         {"coulomb_friction_mnm", &MotorParams::coulomb_friction_nm, 1e-3},
         {"stiction_ratio", &MotorParams::stiction_ratio, 1.0},
         {"viscous_friction_nm_s", &MotorParams::viscous_friction_nm_s, 1.0},
         {"load_torque_nm", &MotorParams::load_torque_nm, 1.0},
         {"backlash_deg", &MotorParams::backlash_rad, std::numbers::pi / 180.0},
         {"torsional_stiffness_nm_per_rad", &MotorParams::torsional_stiffness_nm_per_rad, 1.0},
         {"torsional_damping_ratio", &MotorParams::torsional_damping_ratio, 1.0},
         {"cogging_amplitude_mnm", &MotorParams::cogging_nm, 1e-3}},
        &m, {"cogging_slots", "cogging_poles"});
    if (root.contains("drivetrain")) {
        const auto& drivetrain = toml::find(root, "drivetrain");
        ReadCount(drivetrain, "drivetrain.", "cogging_slots", 3U, 360U, &m.cogging_slots);
        ReadCount(drivetrain, "drivetrain.", "cogging_poles", 2U, 360U, &m.cogging_poles);
    }
    ReadNumbers(root, "simulation", {{"max_step_us", &MotorParams::max_step_s, 1e-6}}, &m);
    ReadSensors(root, &config.sensors);
    if (m.resistance_ohm <= 0.0 || m.inductance_h <= 0.0 || m.torque_constant_nm_per_a <= 0.0 ||
        m.bus_v <= 0.0 || m.dead_time_knee_a <= 0.0 || m.rotor_inertia_kgm2 <= 0.0 ||
        m.output_inertia_kgm2 < 0.0 || m.gear_ratio <= 0.0 || m.coulomb_friction_nm < 0.0 ||
        m.stiction_ratio < 1.0 || m.viscous_friction_nm_s < 0.0 || m.max_step_s <= 0.0 ||
        m.max_step_s > 50e-6) {
        throw std::runtime_error(
            "motor parameters out of range (positive R, L, Kt, bus, knee, inertia, gear and "
            "step; the step at most 50 us, one PWM period; stiction ratio at least 1)");
    }
    CheckRoughness(m);
    return config;
}

}  // namespace bench
