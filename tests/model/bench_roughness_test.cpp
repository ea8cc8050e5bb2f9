// The bench's roughnesses, each against the closed-form figure of its unit: the PWM
// ripple on the sampled currents and in the dead-time law, the gear's play, compliance
// and cogging, the supply's source resistance and capacitor, and the angle sensor's
// noise, latency and nonlinearity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "motor/drivetrain.h"
#include "motor/inverter.h"
#include "motor/motor.h"
#include "motor/ripple.h"
#include "motor/supply.h"
#include "plant/angle_sensor.h"

namespace {

using bench::Drivetrain;
using bench::DrivetrainParams;
using bench::LegDrive;

constexpr double kPi = std::numbers::pi;
constexpr sim::Ticks kPeriodTicks =
    4248U * sim::TicksPerCycle(85'000'000U);  // 4248 timer ticks at 85 MHz
constexpr double kPeriodS = 4248.0 / 85.0e6;
constexpr double kDeadFraction = 504.0 / 170.0e6 / kPeriodS;

sim::PwmState Pwm(sim::Ticks since, const double duty[3])
{
    sim::PwmState state;
    state.since = since;
    state.counting = true;
    state.period_ticks = static_cast<uint32_t>(kPeriodTicks);
    state.arr = 2124U;
    state.dead_time_s = kDeadFraction * kPeriodS;
    for (int k = 0; k < 3; ++k) {
        state.compare[k] = static_cast<uint32_t>(std::lround(duty[k] * 2124.0));
        state.high_fraction[k] = duty[k];
        state.high_driven[k] = true;
        state.low_driven[k] = true;
    }
    return state;
}

// The ripple integrates the star's switched voltage over L: zero mean over the period,
// Vbus T / L x (d_k - mean d) x (1/2 - phase) between the legs' edges around the peak,
// and its widest swing where the legs' edges part.
TEST(SwitchingRippleTest, FollowsTheCentreAlignedPatternAndAveragesOut)
{
    const bench::LegPulse pulses[3] = {bench::CommandedPulse(0.6), bench::CommandedPulse(0.45),
                                       bench::CommandedPulse(0.45)};
    const double scale = 48.0 * kPeriodS / 0.5e-3;  // 4.80 A
    double sum = 0.0;
    double low = 0.0;
    double high = 0.0;
    constexpr int kPoints = 100000;
    for (int n = 0; n < kPoints; ++n) {
        const double r = bench::LegRippleA(pulses, 0, (n + 0.5) / kPoints, scale);
        sum += r;
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_NEAR(sum / kPoints, 0.0, 1e-9);
    // Leg U against the mean of the three: the others' shapes cancel a third of it.
    // Between U's fall (phase 0.3) and the others' (0.225) the legs part most: 0.216 A.
    EXPECT_NEAR(high - low, scale * 2.0 / 3.0 * 2.0 * 0.15 * 0.225, 1e-4);
    // The ADC samples 3.8 us before the peak (phase 0.4235): a bias of 37 mA on U.
    const double bias = scale * (0.6 - 0.5) * (0.5 - 0.4235);
    EXPECT_NEAR(bench::LegRippleA(pulses, 0, 0.4235, scale), bias, 1e-12);
    EXPECT_NEAR(bias, 0.0367, 0.0005);
    EXPECT_NEAR(bench::LegRippleA(pulses, 1, 0.4235, scale), -bias / 2.0, 1e-12);
    // At the peak, the middle of every leg's low interval, the ripple crosses zero.
    EXPECT_NEAR(bench::LegRippleA(pulses, 2, 0.5, scale), 0.0, 1e-12);
}

// The switching pattern integrated step by step, independently of the closed form: each
// leg high from its rise to its fall, each turn-on a dead time after the other switch's
// turn-off and the leg in between where the diode of the current at that edge puts it;
// the star's winding voltages integrated over L on a fine grid, less their period mean,
// and the edges' diodes iterated until the currents at the edges keep them.
struct ExactRipple {
    std::vector<double> ripple[3];  // per leg, on the grid
};

ExactRipple IntegrateSwitching(const double duty[3], const double current_a[3], double scale)
{
    constexpr int kGrid = 200000;
    ExactRipple out;
    int sign_fall[3];
    int sign_rise[3];
    for (int k = 0; k < 3; ++k) {
        sign_fall[k] = sign_rise[k] = current_a[k] > 0.0 ? 1 : -1;
        out.ripple[k].assign(kGrid, 0.0);
    }
    for (int iteration = 0; iteration < 20; ++iteration) {
        std::vector<double> high[3];
        for (int k = 0; k < 3; ++k) {
            high[k].resize(kGrid);
            const double fall = duty[k] / 2.0 + (sign_fall[k] < 0 ? kDeadFraction : 0.0);
            const double rise = 1.0 - duty[k] / 2.0 + (sign_rise[k] > 0 ? kDeadFraction : 0.0);
            for (int n = 0; n < kGrid; ++n) {
                const double phase = (n + 0.5) / kGrid;
                high[k][n] = (phase < fall || phase >= rise) ? 1.0 : 0.0;
            }
        }
        // The winding voltages' period means are the averaged model's (they drive the mean
        // currents against R and the back-EMF): the ripple is the rest.
        double mean_high[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
            for (const double h : high[k]) {
                mean_high[k] += h / kGrid;
            }
        }
        const double mean_star = (mean_high[0] + mean_high[1] + mean_high[2]) / 3.0;
        for (int k = 0; k < 3; ++k) {
            double i = 0.0;
            double sum = 0.0;
            for (int n = 0; n < kGrid; ++n) {
                const double star = (high[0][n] + high[1][n] + high[2][n]) / 3.0;
                i += scale * ((high[k][n] - star) - (mean_high[k] - mean_star)) / kGrid;
                out.ripple[k][n] = i;
                sum += i;
            }
            for (double& r : out.ripple[k]) {
                r -= sum / kGrid;
            }
        }
        bool kept = true;
        for (int k = 0; k < 3; ++k) {
            const auto at = [&](double phase) {
                return current_a[k] + out.ripple[k][static_cast<int>(phase * kGrid) % kGrid];
            };
            const int fall = at(duty[k] / 2.0) > 0.0 ? 1 : -1;
            const int rise = at(1.0 - duty[k] / 2.0) > 0.0 ? 1 : -1;
            kept = kept && fall == sign_fall[k] && rise == sign_rise[k];
            sign_fall[k] = fall;
            sign_rise[k] = rise;
        }
        if (kept) {
            return out;
        }
    }
    ADD_FAILURE() << "the edges' diodes never settle";
    return out;
}

// Operating points of F20, R50 and F75 on the realistic bench (the duties the firmware
// commands, the phase currents then), each also with the currents reversed: the closed
// form of the legs as they switch agrees with the integration at the ADC's sampling
// instant and in its swing, with a knee far below the currents and with the bench's.
TEST(SwitchingRippleTest, AgreesWithTheSwitchingPatternIntegratedDeadTimeIncluded)
{
    struct Point {
        const char* name;
        double duty[3];
        double current_a[3];
    };
    const Point points[] = {
        {"F20", {0.430, 0.594, 0.476}, {-0.13, 0.19, -0.06}},
        {"R50", {0.448, 0.420, 0.632}, {-0.09, -0.13, 0.22}},
        {"F75", {0.426, 0.649, 0.425}, {-0.10, 0.235, -0.135}},
    };
    const double scale = 48.0 * kPeriodS / 0.5e-3;
    constexpr double kSampled = 0.4235;
    for (const Point& point : points) {
        for (const double sign : {1.0, -1.0}) {
            double current_a[3];
            for (int k = 0; k < 3; ++k) {
                current_a[k] = sign * point.current_a[k];
            }
            const ExactRipple exact = IntegrateSwitching(point.duty, current_a, scale);
            for (const double knee : {1e-5, 0.025}) {
                const bench::Inverter inverter(knee);
                LegDrive legs[3];
                for (int k = 0; k < 3; ++k) {
                    legs[k] = LegDrive{true, true, point.duty[k], kDeadFraction};
                }
                bench::LegPulse pulses[3];
                bench::SwitchedPulses(legs, current_a, scale, inverter, pulses);
                // The bench's knee rounds the diode's choice near zero current: a few mA.
                const double tolerance = knee < 1e-3 ? 2e-4 : 4e-3;
                for (unsigned k = 0; k < 3; ++k) {
                    const std::vector<double>& r = exact.ripple[k];
                    const double exact_bias = r[static_cast<std::size_t>(kSampled * r.size())];
                    const auto [low, high] = std::minmax_element(r.begin(), r.end());
                    double closed_low = 0.0;
                    double closed_high = 0.0;
                    for (int n = 0; n < 20000; ++n) {
                        const double v = bench::LegRippleA(pulses, k, (n + 0.5) / 20000.0, scale);
                        closed_low = std::min(closed_low, v);
                        closed_high = std::max(closed_high, v);
                    }
                    const std::string where = std::string(point.name) + (sign > 0 ? "+" : "-") +
                                              " leg " + std::to_string(k) + " knee " +
                                              std::to_string(knee);
                    EXPECT_NEAR(bench::LegRippleA(pulses, k, kSampled, scale), exact_bias,
                                tolerance)
                        << where;
                    EXPECT_NEAR(closed_high - closed_low, *high - *low, tolerance) << where;
                    EXPECT_NEAR(legs[k].ripple_at_fall_a,
                                r[static_cast<std::size_t>(point.duty[k] / 2.0 * r.size())],
                                tolerance)
                        << where;
                }
            }
        }
    }
}

// With the ripple on the motor shows it at the moment looked at, in phase with the
// counter from its start, the dead time moving each edge by its current's sign, and the
// mean current is the averaged model's.
TEST(SwitchingRippleTest, TheMotorShowsItOnTheSensedCurrentOnlyWhenOn)
{
    bench::MotorParams params;
    params.switching_ripple = true;
    bench::Motor rough(params);
    bench::Motor smooth{bench::MotorParams{}};
    const double duty[3] = {0.6, 0.45, 0.45};
    for (bench::Motor* motor : {&rough, &smooth}) {
        motor->SetLocked(true);
        for (int p = 0; p < 400; ++p) {
            motor->OnPwm(Pwm(motor->Time(), duty));
            motor->AdvanceTo(motor->Time() + kPeriodTicks);
        }
    }
    // 1 A out of U, 0.5 A into V and W: far past the knee whatever the ripple. U's rise
    // and V's and W's falls come a dead time late.
    const bench::LegPulse pulses[3] = {bench::SwitchedPulse(0.6, kDeadFraction, 1.0, 1.0),
                                       bench::SwitchedPulse(0.45, kDeadFraction, -1.0, -1.0),
                                       bench::SwitchedPulse(0.45, kDeadFraction, -1.0, -1.0)};
    const double scale = 48.0 * kPeriodS / 0.5e-3;
    const sim::Ticks start = rough.Time();
    for (const double phase : {0.4235, 0.3, 0.05, 0.8}) {
        rough.AdvanceTo(start + static_cast<sim::Ticks>(phase * kPeriodTicks));
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(rough.LegRippleA(k), bench::LegRippleA(pulses, k, phase, scale), 1e-4)
                << phase;
        }
    }
    EXPECT_NEAR(rough.LegCurrentA(0), smooth.LegCurrentA(0), 1e-3);
    EXPECT_EQ(smooth.LegRippleA(0), 0.0);
}

// The dead time at each edge follows the current at that edge: a ripple wider than the
// knee spreads the error's step over the ripple, so at zero mean current a leg whose two
// edges see currents of opposite sign has no error, and one whose edges both see the
// same sign has the full error of that sign.
TEST(SwitchingRippleTest, DeadTimeActsThroughTheCurrentAtEachEdge)
{
    const bench::Inverter inverter(0.025);
    const double dead_v = 48.0 * kDeadFraction;
    LegDrive leg{true, true, 0.5, kDeadFraction};
    leg.ripple_at_fall_a = 0.06;
    leg.ripple_at_rise_a = -0.06;
    EXPECT_NEAR(inverter.Leg(leg, 0.0, 48.0).volts, 24.0, 1e-9);
    const double half = (std::tanh(0.07 / 0.025) + std::tanh(-0.05 / 0.025)) / 2.0;
    EXPECT_NEAR(inverter.Leg(leg, 0.01, 48.0).volts, 24.0 - dead_v * half, 1e-9);
    leg.ripple_at_rise_a = 0.06;
    EXPECT_NEAR(inverter.Leg(leg, 0.0, 48.0).volts, 24.0 - dead_v * std::tanh(0.06 / 0.025), 1e-9);
    EXPECT_LT(inverter.Leg(leg, 0.0, 48.0).slope_v_per_a, 0.0);

    // The switched pulse's width is the averaged leg's high share: the same dead time.
    const bench::LegPulse pulse = bench::SwitchedPulse(0.5, kDeadFraction, 0.3, -0.7);
    EXPECT_NEAR(pulse.width, 0.5 - kDeadFraction * (0.3 - 0.7) / 2.0, 1e-12);
}

DrivetrainParams Frictionless()
{
    DrivetrainParams params;
    params.coulomb_friction_nm = 0.0;
    params.viscous_friction_nm_s = 0.0;
    return params;
}

// Rigid play: pushing forward the output trails the motor by half the play; on a
// reversal the motor crosses the whole gap before the output follows, and the output
// coasts meanwhile.
TEST(BacklashTest, TheOutputLagsTheMotorByThePlayOnAReversal)
{
    DrivetrainParams params = Frictionless();
    params.backlash_rad = 1.0 * kPi / 180.0;
    Drivetrain gear(params);
    const auto lag = [&gear] { return gear.MotorAngleRad() / 8.0 - gear.OutputAngleRad(); };
    for (int i = 0; i < 20000; ++i) {
        gear.Step(1e-5, 0.01, 0.0);
    }
    EXPECT_NEAR(lag(), params.backlash_rad / 2.0, 1e-12);
    EXPECT_NEAR(gear.OutputSpeedRadS() * 8.0, gear.MotorSpeedRadS(), 1e-12);
    const double coasting = gear.OutputSpeedRadS();
    int steps = 0;
    while (lag() > -params.backlash_rad / 2.0 + 1e-12 && steps < 100000) {
        gear.Step(1e-5, -0.01, 0.0);
        ++steps;
        if (lag() > -params.backlash_rad / 2.0 + 1e-9) {
            ASSERT_EQ(gear.OutputSpeedRadS(), coasting) << "across the gap the output coasts";
        }
    }
    EXPECT_LT(steps, 100000);
    for (int i = 0; i < 50000; ++i) {
        gear.Step(1e-5, -0.01, 0.0);
    }
    EXPECT_NEAR(lag(), -params.backlash_rad / 2.0, 1e-12);
    EXPECT_LT(gear.OutputSpeedRadS(), 0.0);
    // Momentum is kept across the impacts: the torque's impulse alone, to within the one
    // step a body rests where its speed changes sign.
    const double impulse = 0.01 * 20000 * 1e-5 - 0.01 * (steps + 50000) * 1e-5;
    EXPECT_NEAR(gear.InertiaKgm2() * gear.MotorSpeedRadS(), impulse, 0.01 * 1e-5 * 1.01);
}

// A compliant output under a steady load twists by load / stiffness beyond the play; a
// cogging rotor rests where the drive meets the cogging torque.
TEST(BacklashTest, ComplianceTwistsByTheLoadAndCoggingHoldsTheRotor)
{
    DrivetrainParams params = Frictionless();
    params.backlash_rad = 0.5 * kPi / 180.0;
    params.torsional_stiffness_nm_per_rad = 2000.0;
    params.torsional_damping_ratio = 0.5;
    params.viscous_friction_nm_s = 1e-3;  // to settle
    Drivetrain gear(params);
    // 0.05 Nm at the motor against 0.4 Nm at the output: a balance through the gear.
    for (int i = 0; i < 400000; ++i) {
        gear.Step(1e-5, 0.05, -0.4);
    }
    EXPECT_NEAR(gear.MotorSpeedRadS(), 0.0, 1e-6);
    EXPECT_NEAR(gear.MotorAngleRad() / 8.0 - gear.OutputAngleRad(),
                params.backlash_rad / 2.0 + 0.4 / 2000.0, 1e-7);

    DrivetrainParams cogging = Frictionless();
    cogging.viscous_friction_nm_s = 3e-3;
    cogging.cogging_nm = 0.002;
    cogging.cogging_periods = 168U;  // 24 slots, 28 poles
    Drivetrain rotor(cogging);
    for (int i = 0; i < 200000; ++i) {
        rotor.Step(1e-5, 0.001, 0.0);
    }
    EXPECT_NEAR(rotor.MotorSpeedRadS(), 0.0, 1e-6);
    EXPECT_NEAR(rotor.MotorAngleRad(), std::asin(0.001 / 0.002) / 168.0, 1e-6);
    EXPECT_NEAR(rotor.CoggingNm(), -0.001, 1e-6);
}

// Stiff, lightly damped or undamped gears, with and without play: undriven and without
// friction, the energy of the twist and the two bodies never grows from one motor step
// (25 us) to the next, and an undamped gear without play keeps it.
TEST(ComplianceTest, TheTwistsEnergyNeverGrowsWhateverTheStiffness)
{
    struct Case {
        double stiffness;
        double damping_ratio;
        double backlash_deg;
    };
    const Case cases[] = {{1e5, 0.02, 0.0},  {1e5, 0.0, 0.25}, {2e5, 0.04, 0.25},
                          {2e5, 0.0, 0.0},   {2e5, 0.0, 0.25}, {2000.0, 0.1, 0.25},
                          {1e5, 0.01, 0.25}, {2e5, 2.0, 0.0}};
    for (const Case& c : cases) {
        DrivetrainParams params = Frictionless();
        params.torsional_stiffness_nm_per_rad = c.stiffness;
        params.torsional_damping_ratio = c.damping_ratio;
        params.backlash_rad = c.backlash_deg * kPi / 180.0;
        Drivetrain gear(params);
        for (int i = 0; i < 400; ++i) {
            gear.Step(25e-6, i < 200 ? 0.3 : -0.3, 0.0);  // a kick forward and back
        }
        const double start = gear.EnergyJ();
        ASSERT_GT(start, 1e-6);
        double previous = start;
        for (int i = 0; i < 200000; ++i) {  // 5 s
            gear.Step(25e-6, 0.0, 0.0);
            ASSERT_LE(gear.EnergyJ(), previous + start * 1e-12)
                << c.stiffness << " Nm/rad, zeta " << c.damping_ratio << ", step " << i;
            previous = gear.EnergyJ();
        }
        if (c.damping_ratio == 0.0 && c.backlash_deg == 0.0) {
            EXPECT_NEAR(previous, start, start * 1e-9) << "undamped: kept";
        }
        const double twist_deg = (gear.MotorAngleRad() / 8.0 - gear.OutputAngleRad()) * 180.0 / kPi;
        EXPECT_LT(std::fabs(twist_deg), 1.0) << c.stiffness << " " << c.damping_ratio;
    }
}

// The trapezoidal coupling rings at the gear's resonance: sqrt(k / reduced inertia), less
// (w dt)^2 / 12, decaying by its damping ratio.
TEST(ComplianceTest, RingsAtTheResonanceWithItsDamping)
{
    DrivetrainParams params = Frictionless();
    params.torsional_stiffness_nm_per_rad = 2000.0;
    params.torsional_damping_ratio = 0.05;
    Drivetrain gear(params);
    const double k = 2000.0 / 64.0;
    const double reduced = 1e-4 * 1e-4 / 2e-4;
    const double omega = std::sqrt(k / reduced);
    gear.Step(25e-6, 1.0, 0.0);
    std::vector<double> peaks;
    double before = 0.0;
    double now = gear.MotorAngleRad() - gear.OutputAngleRad() * 8.0;
    for (int i = 0; i < 40000; ++i) {
        gear.Step(25e-6, 0.0, 0.0);
        const double next = gear.MotorAngleRad() - gear.OutputAngleRad() * 8.0;
        if (now > before && now >= next) {
            peaks.push_back(i * 25e-6);
        }
        before = now;
        now = next;
    }
    ASSERT_GE(peaks.size(), 6U);
    const double period = (peaks[5] - peaks[0]) / 5.0;
    const double damped = omega * std::sqrt(1.0 - 0.05 * 0.05);
    EXPECT_NEAR(2.0 * kPi / period, damped, damped * 0.01);
}

// The output's own friction: after a stop it comes to rest inside the play instead of
// rattling across it, and a reversal crosses the whole play before the output moves.
TEST(OutputFrictionTest, TheOutputRestsInsideThePlayAndAReversalShowsTheLostMotion)
{
    for (const double stiffness : {0.0, 2000.0}) {
        DrivetrainParams params;
        params.backlash_rad = 0.25 * kPi / 180.0;
        params.torsional_stiffness_nm_per_rad = stiffness;
        params.output_coulomb_friction_nm = 0.02;
        params.output_viscous_friction_nm_s = 1e-3;
        DrivetrainParams loose = params;
        loose.output_coulomb_friction_nm = 0.0;
        loose.output_viscous_friction_nm_s = 0.0;
        Drivetrain gear(params);
        Drivetrain rattling(loose);
        for (Drivetrain* g : {&gear, &rattling}) {
            for (int i = 0; i < 8000; ++i) {  // 0.2 s forward, then nothing for 1.5 s
                g->Step(25e-6, 0.05, 0.0);
            }
            for (int i = 0; i < 60000; ++i) {
                g->Step(25e-6, 0.0, 0.0);
            }
        }
        EXPECT_EQ(gear.OutputSpeedRadS(), 0.0) << stiffness;
        EXPECT_EQ(gear.MotorSpeedRadS(), 0.0) << stiffness;
        const double lag = gear.MotorAngleRad() / 8.0 - gear.OutputAngleRad();
        // Against a flank at most by the twist the output's breakaway holds.
        const double held = stiffness > 0.0 ? 0.024 / stiffness : 0.0;
        EXPECT_LE(std::fabs(lag), params.backlash_rad / 2.0 + held + 1e-9) << stiffness;
        if (stiffness > 0.0) {
            EXPECT_NE(rattling.OutputSpeedRadS(), 0.0) << "without it the output bounces on";
        }

        // Backwards: the motor crosses the play before the output leaves its place.
        const double output_at_rest = gear.OutputAngleRad();
        const double motor_at_rest = gear.MotorAngleRad() / 8.0;
        int steps = 0;
        while (gear.OutputAngleRad() == output_at_rest && steps < 200000) {
            gear.Step(25e-6, -0.03, 0.0);
            ++steps;
        }
        ASSERT_LT(steps, 200000);
        const double lost = motor_at_rest - gear.MotorAngleRad() / 8.0;
        EXPECT_GT(lost, lag + params.backlash_rad / 2.0 - 1e-5) << stiffness;
        EXPECT_LT(lost, lag + params.backlash_rad / 2.0 + 2e-5) << stiffness;
    }
}

// The bus: an RC node behind the source, and a capacitor alone above a source that
// cannot sink current.
TEST(SupplyTest, TheBusSagsUnderLoadAndRisesOnRegeneration)
{
    bench::SupplyParams params{48.0, 0.5, 470e-6, true};
    bench::Supply sinking(params);
    const double tau = 0.5 * 470e-6;
    for (int i = 0; i < 1000; ++i) {
        sinking.Step(tau / 1000.0, 2.0);
    }
    EXPECT_NEAR(sinking.Volts(), 48.0 - 1.0 * (1.0 - std::exp(-1.0)), 1e-9);
    sinking.Step(50.0 * tau, -2.0);
    EXPECT_NEAR(sinking.Volts(), 49.0, 1e-9);

    params.sinks_current = false;
    bench::Supply blocking(params);
    for (int i = 0; i < 100; ++i) {
        blocking.Step(1e-5, -0.5);  // 1 ms at 0.5 A back into 470 uF
    }
    EXPECT_NEAR(blocking.Volts(), 48.0 + 0.5 * 1e-3 / 470e-6, 1e-9);
    blocking.Step(10.0, 0.0);
    EXPECT_NEAR(blocking.Volts(), 48.0 + 0.5 * 1e-3 / 470e-6, 1e-9) << "nothing discharges it";

    // A bleeder across the capacitor drains the charge back to the source (tau = R C),
    // and under a load it divides the source's voltage with the source's resistance.
    params.bleed_resistance_ohm = 4700.0;
    bench::Supply bled(params);
    for (int i = 0; i < 100; ++i) {
        bled.Step(1e-5, -0.5);
    }
    const double charged = bled.Volts();
    // 1 ms at 0.5 A, less the 10 mA the bleed drew meanwhile.
    EXPECT_NEAR(charged, 48.0 + (0.5 - 0.0104) * 1e-3 / 470e-6, 0.002);
    const double tau_bleed = 4700.0 * 470e-6;
    bled.Step(tau_bleed / 100.0, 0.0);
    EXPECT_NEAR(bled.Volts(), charged * std::exp(-0.01), 1e-9) << "above the source, alone";
    bled.Step(100.0, 0.0);
    EXPECT_NEAR(bled.Volts(), 48.0 * 4700.0 / 4700.5, 1e-9) << "back at the source";
    bled.Step(100.0, 1.0);
    EXPECT_NEAR(bled.Volts(), 48.0 * 4700.0 / 4700.5 - 1.0 * 0.5 * 4700.0 / 4700.5, 1e-9);

    bench::Supply stiff(bench::SupplyParams{});
    stiff.Step(1.0, 5.0);
    EXPECT_EQ(stiff.Volts(), 48.0);
}

constexpr double kRadPerCount = 2.0 * kPi / 16384.0;

// A still rotor's reading scatters by the noise (and a quantum); a turning one lags by
// speed x latency; the nonlinearity adds its sine of the shaft angle.
TEST(AngleSensorRoughnessTest, NoiseLatencyAndNonlinearity)
{
    const bench::SensorFaults none;
    bench::SensorParams noisy;
    noisy.angle_noise_rms_counts = 0.5;
    bench::AngleSensor still(noisy, 7U, none);
    double sum = 0.0;
    double sum_sq = 0.0;
    constexpr int kReadings = 20000;
    for (int n = 0; n < kReadings; ++n) {
        const double raw = still.Raw(0.0);
        sum += raw;
        sum_sq += raw * raw;
    }
    const double mean = sum / kReadings;
    const double rms = std::sqrt(sum_sq / kReadings - mean * mean);
    EXPECT_NEAR(rms, std::sqrt(0.25 + 1.0 / 12.0), 0.03);
    EXPECT_NEAR(mean, 409.357 - 0.5, 0.02);

    bench::SensorParams late;
    late.angle_latency_s = 100e-6;
    bench::AngleSensor lagging(late, 1U, none);
    bench::AngleSensor prompt(bench::SensorParams{}, 1U, none);
    const double speed = 60.0;  // rad/s: 573 motor rpm, 15.6 counts in 100 us
    for (double angle = 0.1; angle < 1.0; angle += 0.137) {
        EXPECT_EQ(lagging.Raw(angle, 0, speed), prompt.Raw(angle - speed * 100e-6)) << angle;
    }
    EXPECT_EQ(lagging.Raw(0.3, 0, 0.0), prompt.Raw(0.3)) << "a still shaft shows no latency";

    bench::SensorParams bent;
    bent.angle_nonlinearity_counts = 8.0;
    bent.angle_nonlinearity_harmonic = 2U;
    bench::AngleSensor curved(bent, 1U, none);
    for (double angle = 0.05; angle < 6.2; angle += 0.41) {
        const double counts = 409.357 - angle / kRadPerCount + 8.0 * std::sin(2.0 * angle);
        const double wrapped = counts - 16384.0 * std::floor(counts / 16384.0);
        EXPECT_EQ(curved.Raw(angle), static_cast<uint16_t>(std::floor(wrapped))) << angle;
    }
}

}  // namespace
