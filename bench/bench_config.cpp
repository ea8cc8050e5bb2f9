#include "bench_config.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <toml.hpp>
#include <vector>

#include "bench_toml.h"
#include "option_values.h"

namespace bench {

namespace {

// One key of the bench file. Every key has a type; a number is finite and inside
// low..high in the file's unit, and `scale` takes it to the model's SI unit. A new
// parameter joins by adding a line to Keys().
struct BenchKey {
    // The type selects the branch in Read and tells which one of the three accessors below is set.
    enum class Type { kNumber, kBool, kCount };
    // Both names point at string literals given in Keys(), so they need no owner. They are
    // compared with std::string, which compares the text and not the pointers.
    const char* section;
    const char* name;
    Type type;
    // Both bounds are inclusive. Flags leave them at zero, and Read does not look at them for a
    // flag.
    double low = 0.0;
    double high = 0.0;
    double scale = 1.0;
    // The accessors return references, so one table can reach nested members and array elements
    // such as sensors.zero_counts[1]. Only the one that matches `type` is filled; calling an empty
    // std::function throws std::bad_function_call, so the type must be tested first.
    std::function<double&(BenchConfig&)> number;
    std::function<bool&(BenchConfig&)> flag;
    std::function<unsigned&(BenchConfig&)> count;  // a whole number inside low..high
};

// The bounds are in the file's unit and the field receives value times scale. With inductance_mh,
// 2.5 in the file passes 0.01..100 and is stored as 0.0025 H.
BenchKey Number(const char* section, const char* name, double low, double high, double scale,
                std::function<double&(BenchConfig&)> field)
{
    return {section, name, BenchKey::Type::kNumber, low, high, scale, std::move(field), {}, {}};
}

// The zero bounds and the scale of 1 are only fillers that keep the aggregate's order of members.
BenchKey Flag(const char* section, const char* name, std::function<bool&(BenchConfig&)> field)
{
    return {section, name, BenchKey::Type::kBool, 0.0, 0.0, 1.0, {}, std::move(field), {}};
}

// The bounds become doubles to share the fields of the number keys. A double holds every 32-bit
// unsigned exactly, so Read can cast them back to integers without loss.
BenchKey Count(const char* section, const char* name, unsigned low, unsigned high,
               std::function<unsigned&(BenchConfig&)> field)
{
    return {section,
            name,
            BenchKey::Type::kCount,
            static_cast<double>(low),
            static_cast<double>(high),
            1.0,
            {},
            {},
            std::move(field)};
}

// Used as a scale: a backlash of 2 degrees in the file becomes about 0.0349 rad in the model.
constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// The ranges keep the model meaningful and a run finite (bench/default_bench.toml shows
// them beside each key).
const std::vector<BenchKey>& Keys()
{
    static const std::vector<BenchKey> keys = {
        Flag("board", "pb12_high", [](BenchConfig& c) -> bool& { return c.pb12_high; }),
        Number("motor", "resistance_ohm", 0.01, 100.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.resistance_ohm; }),
        Number("motor", "inductance_mh", 0.01, 100.0, 1e-3,
               [](BenchConfig& c) -> double& { return c.motor.inductance_h; }),
        Number("motor", "torque_constant_nm_per_a", 0.001, 10.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.torque_constant_nm_per_a; }),
        Number("motor", "start_angle_deg", -360.0, 360.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.start_angle_deg; }),
        Number("motor", "misalignment_deg_e", -180.0, 180.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.misalignment_deg_e; }),
        Number("inverter", "bus_v", 1.0, 100.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.bus_v; }),
        Number("inverter", "dead_time_knee_ma", 0.1, 1000.0, 1e-3,
               [](BenchConfig& c) -> double& { return c.motor.dead_time_knee_a; }),
        // The timer's dead time is 2.965 us: a driver takes at most a third of it away.
        Number("inverter", "extra_dead_time_ns", -1000.0, 1000.0, 1e-9,
               [](BenchConfig& c) -> double& { return c.motor.extra_dead_time_s; }),
        Flag("inverter", "switching_ripple",
             [](BenchConfig& c) -> bool& { return c.motor.switching_ripple; }),
        Number("supply", "source_resistance_ohm", 0.0, 100.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.source_resistance_ohm; }),
        Number("supply", "bus_capacitance_uf", 0.0, 100000.0, 1e-6,
               [](BenchConfig& c) -> double& { return c.motor.bus_capacitance_f; }),
        Flag("supply", "sinks_current",
             [](BenchConfig& c) -> bool& { return c.motor.source_sinks_current; }),
        Number("supply", "bleed_resistance_ohm", 0.0, 1.0e7, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.bus_bleed_resistance_ohm; }),
        Number("drivetrain", "rotor_inertia_kgm2", 1e-7, 1.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.rotor_inertia_kgm2; }),
        Number("drivetrain", "output_inertia_kgm2", 0.0, 10.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.output_inertia_kgm2; }),
        Number("drivetrain", "gear_ratio", 0.1, 100.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.gear_ratio; }),
        Number("drivetrain", "coulomb_friction_mnm", 0.0, 1000.0, 1e-3,
               [](BenchConfig& c) -> double& { return c.motor.coulomb_friction_nm; }),
        Number("drivetrain", "stiction_ratio", 1.0, 10.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.stiction_ratio; }),
        Number("drivetrain", "viscous_friction_nm_s", 0.0, 1.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.viscous_friction_nm_s; }),
        Number("drivetrain", "load_torque_nm", -20.0, 20.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.load_torque_nm; }),
        Number("drivetrain", "backlash_deg", 0.0, 10.0, kRadPerDeg,
               [](BenchConfig& c) -> double& { return c.motor.backlash_rad; }),
        Number("drivetrain", "torsional_stiffness_nm_per_rad", 0.0, 1.0e9, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.torsional_stiffness_nm_per_rad; }),
        Number("drivetrain", "torsional_damping_ratio", 0.0, 2.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.torsional_damping_ratio; }),
        Number("drivetrain", "output_coulomb_friction_mnm", 0.0, 10000.0, 1e-3,
               [](BenchConfig& c) -> double& { return c.motor.output_coulomb_friction_nm; }),
        Number("drivetrain", "output_viscous_friction_nm_s", 0.0, 10.0, 1.0,
               [](BenchConfig& c) -> double& { return c.motor.output_viscous_friction_nm_s; }),
        Number("drivetrain", "cogging_amplitude_mnm", 0.0, 100.0, 1e-3,
               [](BenchConfig& c) -> double& { return c.motor.cogging_nm; }),
        Count("drivetrain", "cogging_slots", 3U, 360U,
              [](BenchConfig& c) -> unsigned& { return c.motor.cogging_slots; }),
        Count("drivetrain", "cogging_poles", 2U, 360U,
              [](BenchConfig& c) -> unsigned& { return c.motor.cogging_poles; }),
        // Below 1 us a run's motor steps grow without bound; above 50 us (one PWM period)
        // the model misses the switching.
        Number("simulation", "max_step_us", 1.0, 50.0, 1e-6,
               [](BenchConfig& c) -> double& { return c.motor.max_step_s; }),
        Number("sensors", "zero_u_counts", 0.0, 4095.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.zero_counts[0]; }),
        Number("sensors", "zero_v_counts", 0.0, 4095.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.zero_counts[1]; }),
        Number("sensors", "zero_w_counts", 0.0, 4095.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.zero_counts[2]; }),
        Number("sensors", "ma_per_count", 0.1, 1000.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.ma_per_count; }),
        Number("sensors", "adc_noise_rms_counts", 0.0, 1000.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.adc_noise_rms_counts; }),
        Number("sensors", "angle_zero_counts", 0.0, 16383.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.angle_zero_counts; }),
        Number("sensors", "angle_noise_rms_counts", 0.0, 8192.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.angle_noise_rms_counts; }),
        // Beyond 1 ms the reading is older than five control steps; beyond 64 counts the
        // error alone is an encoder jump.
        Number("sensors", "angle_latency_us", 0.0, 1000.0, 1e-6,
               [](BenchConfig& c) -> double& { return c.sensors.angle_latency_s; }),
        Number("sensors", "angle_nonlinearity_counts", 0.0, 64.0, 1.0,
               [](BenchConfig& c) -> double& { return c.sensors.angle_nonlinearity_counts; }),
        Count("sensors", "angle_nonlinearity_harmonic", 1U, 16U,
              [](BenchConfig& c) -> unsigned& { return c.sensors.angle_nonlinearity_harmonic; }),
    };
    return keys;
}

// Matches section and name together, since a name is only meaningful within its section. Returns
// null when the pair is not in the table; otherwise the pointer stays good for the life of the
// program.
const BenchKey* FindKey(const std::string& section, const std::string& name)
{
    for (const BenchKey& key : Keys()) {
        if (section == key.section && name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

// Asked before FindKey so that a misspelt section is reported as such, and not as a wrong
// parameter inside it.
bool KnownSection(const std::string& section)
{
    for (const BenchKey& key : Keys()) {
        if (section == key.section) {
            return true;
        }
    }
    return false;
}

// Checks one item and stores it through the key's accessor; nothing is written when a check
// throws. Only values present in the file come here, so a default that the file leaves alone is
// not held to the range.
void Read(const BenchKey& key, const toml::value& item, BenchConfig* config)
{
    const std::string where = std::string("bench parameter '") + key.section + "." + key.name + "'";
    if (key.type == BenchKey::Type::kBool) {
        if (!item.is_boolean()) {
            throw std::runtime_error(where + " must be true or false");
        }
        key.flag(*config) = item.as_boolean();
        return;
    }
    if (key.type == BenchKey::Type::kCount) {
        // The type test comes first because as_integer() throws the library's own error on another
        // type. A float such as 12.0 is refused even though its value is whole.
        if (!item.is_integer() || item.as_integer() < static_cast<std::int64_t>(key.low) ||
            item.as_integer() > static_cast<std::int64_t>(key.high)) {
            throw std::runtime_error(where + " must be a whole number in " + Show(key.low) + ".." +
                                     Show(key.high));
        }
        key.count(*config) = static_cast<unsigned>(item.as_integer());
        return;
    }
    double value = 0.0;
    if (item.is_floating()) {
        value = item.as_floating();
    } else if (item.is_integer()) {
        // TOML keeps integers and floats apart, so without this branch bus_v = 48 would be refused
        // and only 48.0 accepted.
        value = static_cast<double>(item.as_integer());
    } else {
        throw std::runtime_error(where + " must be a number");
    }
    // TOML allows nan and inf. NaN compares false with both bounds and would slip through the
    // range test below, so it has to be stopped here.
    if (!std::isfinite(value)) {
        throw std::runtime_error(where + " must be a finite number");
    }
    if (value < key.low || value > key.high) {
        throw std::runtime_error(where + " = " + Show(value) + " is outside " + Show(key.low) +
                                 ".." + Show(key.high));
    }
    // Scaling comes last: the range and the messages above speak in the unit the user wrote.
    key.number(*config) = value * key.scale;
}

// The rotor's resonance against the output through the gear's stiffness: the trapezoidal
// coupling keeps its energy at any step but lowers its frequency by (w dt)^2 / 12, which
// stays under 0.4 % while a step spans at most 0.2 rad of it (31 steps a cycle).
constexpr double kStepsPerResonanceRadian = 5.0;
// The trip the firmware enforces: 700 motor rpm.
constexpr double kTripMotorRadS = 700.0 * 2.0 * std::numbers::pi / 60.0;

void CheckRoughness(const MotorParams& m)
{
    if (m.source_resistance_ohm > 0.0 && m.bus_capacitance_f <= 0.0) {
        throw std::runtime_error("supply: a source resistance needs a positive bus_capacitance_uf");
    }
    if (m.bus_bleed_resistance_ohm > 0.0 && m.bus_bleed_resistance_ohm < 1.0) {
        throw std::runtime_error(
            "supply: bleed_resistance_ohm is 0 (none) or at least 1 ohm (below, it shorts the "
            "bus)");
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
                "resonance must span at least 31 steps for the step to keep its frequency "
                "within 0.4 % (lower it or max_step_us)");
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

// Every section and key of the file over the defaults in `config`.
void ReadKeys(const toml::value& root, BenchConfig& config)
{
    for (const auto& [section, table] : root.as_table()) {
        if (!KnownSection(section)) {
            throw std::runtime_error("unknown bench section '" + section + "'");
        }
        if (!table.is_table()) {
            throw std::runtime_error("bench section '" + section + "' must be a table");
        }
        for (const auto& [name, item] : table.as_table()) {
            const BenchKey* key = FindKey(section, name);
            if (key == nullptr) {
                throw std::runtime_error("unknown bench parameter '" + section + "." + name + "'");
            }
            Read(*key, item, &config);
        }
    }
    // What single keys cannot say: the settings that only make sense together.
    CheckRoughness(config.motor);
}

}  // namespace

BenchConfig LoadBenchConfig(const std::string& path)
{
    BenchConfig config;
    const toml::value root = files::ReadBenchToml(path);
    try {
        ReadKeys(root, config);
    } catch (const std::exception& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    return config;
}

}  // namespace bench
