#include "bench_config.h"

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

void ReadNumbers(const toml::value& root, const std::string& section,
                 std::initializer_list<NumberKey> keys, MotorParams* motor)
{
    if (!root.contains(section)) {
        return;
    }
    const auto& table = toml::find(root, section);
    std::set<std::string> known;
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
    RejectUnknownKeys(table, where,
                      {"zero_u_counts", "zero_v_counts", "zero_w_counts", "ma_per_count",
                       "adc_noise_rms_counts", "angle_zero_counts", "angle_noise_rms_counts"});
    ReadNumber(table, where, "zero_u_counts", &sensors->zero_counts[0]);
    ReadNumber(table, where, "zero_v_counts", &sensors->zero_counts[1]);
    ReadNumber(table, where, "zero_w_counts", &sensors->zero_counts[2]);
    ReadNumber(table, where, "ma_per_count", &sensors->ma_per_count);
    ReadNumber(table, where, "adc_noise_rms_counts", &sensors->adc_noise_rms_counts);
    ReadNumber(table, where, "angle_zero_counts", &sensors->angle_zero_counts);
    ReadNumber(table, where, "angle_noise_rms_counts", &sensors->angle_noise_rms_counts);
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
    RejectUnknownKeys(root, "",
                      {"board", "motor", "inverter", "drivetrain", "simulation", "sensors"});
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
                 {"dead_time_knee_ma", &MotorParams::dead_time_knee_a, 1e-3}},
                &m);
    ReadNumbers(root, "drivetrain",
                {{"rotor_inertia_kgm2", &MotorParams::rotor_inertia_kgm2, 1.0},
                 {"output_inertia_kgm2", &MotorParams::output_inertia_kgm2, 1.0},
                 {"gear_ratio", &MotorParams::gear_ratio, 1.0},
                 {"coulomb_friction_mnm", &MotorParams::coulomb_friction_nm, 1e-3},
                 {"stiction_ratio", &MotorParams::stiction_ratio, 1.0},
                 {"viscous_friction_nm_s", &MotorParams::viscous_friction_nm_s, 1.0},
                 {"load_torque_nm", &MotorParams::load_torque_nm, 1.0}},
                &m);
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
    return config;
}

}  // namespace bench
