/*
 * Turns a campaign seed and a bench index into one concrete bench. A table gives each varied
 * parameter a range, a hash-based generator supplies numbers in [0, 1), and ValueAt maps each
 * number into its range; Position is the way back. Nothing is kept between calls except the
 * constant table, so benches can be drawn in whatever order.
 */
#include "bench_draw.h"

#include <cmath>

namespace campaign {

// The order is part of the result: DrawBench spends one random number per entry, so inserting,
// removing or moving an entry changes the later values and the start angles for the same seed. A
// log-uniform entry needs a low end above zero, which rules it out for the ranges that start at 0
// or below.
const std::vector<Parameter>& CampaignParameters()
{
    // Around the default bench's values, as far as a batch of small benches and their
    // seasons spread them.
    static const std::vector<Parameter> parameters = {
        {"drivetrain", "coulomb_friction_mnm", "mNm", 5.0, 25.0, true,
         "a sealed planetary gear run in or new, warm or cold; the firmware's feed-forward is 15"},
        {"drivetrain", "viscous_friction_nm_s", "Nm s/rad", 1.5e-4, 4.5e-4, false,
         "the grease's viscosity from warm to cold"},
        {"drivetrain", "rotor_inertia_kgm2", "kg m2", 0.7e-4, 1.3e-4, false,
         "rotor rings of the 70-80 mm outrunners the bench may carry"},
        {"drivetrain", "output_inertia_kgm2", "kg m2", 3.2e-3, 12.8e-3, true,
         "half to twice the 1 kg disc on the output"},
        {"motor", "resistance_ohm", "ohm", 0.8, 1.4, false,
         "winding tolerance and copper from 20 to 100 C"},
        {"motor", "inductance_mh", "mH", 0.35, 0.65, false, "winding tolerance, +-30 %"},
        {"motor", "torque_constant_nm_per_a", "Nm/A", 0.085, 0.11, false,
         "magnet grade and temperature, -15 % to +10 %"},
        {"inverter", "extra_dead_time_ns", "ns", -200.0, 600.0, false,
         "the gate driver's propagation mismatch and the switches' turn-off delay"},
        {"inverter", "dead_time_knee_ma", "mA", 15.0, 40.0, false,
         "the bridge's output capacitance, which smooths the dead-time error"},
        {"drivetrain", "backlash_deg", "output deg", 0.0, 0.5, false,
         "a new to a worn single-stage planetary gear"},
        {"sensors", "angle_noise_rms_counts", "counts", 0.0, 0.8, false,
         "magnetic angle sensors with their magnets at the nearest to the farthest gap"},
        {"drivetrain", "load_torque_nm", "Nm", -0.03, 0.03, false,
         "an unbalanced output, either sense; more rolls a low-friction rotor at rest"},
    };
    return parameters;
}

// Unsigned arithmetic wraps by definition, which the sums and products rely on. The mapping is
// one-to-one, so different inputs never share an output.
uint64_t Mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27U)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31U);
}

namespace {

// Each output is also the next state, so the starting seed fixes the whole sequence.
class Draws {
public:
    explicit Draws(uint64_t seed) : state_(seed) {}
    // Uniform in [0, 1).
    double Next()
    {
        state_ = Mix(state_);
        // A double holds 53 significant bits, so the top 53 of the 64 convert exactly and the
        // largest result is still below 1.
        return static_cast<double>(state_ >> 11U) * 0x1.0p-53;
    }

private:
    uint64_t state_;
};

}  // namespace

// Inverse of ValueAt. For a log-uniform range of 5 to 25 the middle, 0.5, is at about 11.2 rather
// than 15.
double Position(const Parameter& parameter, double value)
{
    if (parameter.log_uniform) {
        return std::log(value / parameter.low) / std::log(parameter.high / parameter.low);
    }
    return (value - parameter.low) / (parameter.high - parameter.low);
}

double ValueAt(const Parameter& parameter, double position)
{
    if (parameter.log_uniform) {
        return parameter.low * std::pow(parameter.high / parameter.low, position);
    }
    return parameter.low + (parameter.high - parameter.low) * position;
}

DrawnBench DrawBench(uint64_t seed, unsigned index, unsigned start_angles)
{
    // Seed and index are hashed separately before they are combined, so neighbouring indices start
    // from unrelated states and no bench depends on those drawn before it.
    Draws draws(Mix(seed) ^ Mix(0x0B5E55EDULL + index));
    DrawnBench bench;
    for (const Parameter& parameter : CampaignParameters()) {
        bench.values.push_back(ValueAt(parameter, draws.Next()));
    }
    // The angles are drawn after the values, so asking for more of them leaves the parameters and
    // the earlier angles as they were.
    for (unsigned k = 0; k < start_angles; ++k) {
        bench.start_angles_deg.push_back(360.0 * draws.Next());
    }
    return bench;
}

}  // namespace campaign
