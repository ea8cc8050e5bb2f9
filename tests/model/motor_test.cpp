#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bench_config.h"

#include "motor/drivetrain.h"
#include "motor/inverter.h"
#include "motor/motor.h"

namespace {

using bench::Drivetrain;
using bench::DrivetrainParams;
using bench::Inverter;
using bench::LegDrive;
using bench::Motor;
using bench::MotorParams;

constexpr double kPi = std::numbers::pi;
constexpr sim::Ticks kPeriodTicks =
    4248U * sim::TicksPerCycle(85'000'000U);  // 4248 timer ticks at 85 MHz
constexpr double kPeriodS = 4248.0 / 85.0e6;
constexpr double kDeadTimeS = 504.0 / 170.0e6;               // 2.965 us
constexpr double kDeadVolts = 48.0 * kDeadTimeS / kPeriodS;  // 2.848 V

sim::PwmState Pwm(sim::Ticks since, const double duty[3], bool driven = true)
{
    sim::PwmState state;
    state.since = since;
    state.counting = true;
    state.period_ticks = static_cast<uint32_t>(kPeriodTicks);
    state.arr = 2124U;
    state.dead_time_s = kDeadTimeS;
    for (int k = 0; k < 3; ++k) {
        state.compare[k] = static_cast<uint32_t>(std::lround(duty[k] * 2124.0));
        state.high_fraction[k] = duty[k];
        state.high_driven[k] = driven;
        state.low_driven[k] = driven;
    }
    return state;
}

// Runs whole PWM periods; `duties` gives each period's duties from the motor's state.
void Drive(Motor& motor, double seconds, const std::function<void(const Motor&, double[3])>& duties,
           bool driven = true)
{
    const auto periods = static_cast<long>(seconds / kPeriodS);
    for (long p = 0; p < periods; ++p) {
        double duty[3];
        duties(motor, duty);
        motor.OnPwm(Pwm(motor.Time(), duty, driven));
        motor.AdvanceTo(motor.Time() + kPeriodTicks);
    }
}

// A voltage vector (volts across the star, rotor frame) at the rotor's true angle:
// what a perfect field-oriented drive applies.
std::function<void(const Motor&, double[3])> RotorFrameVolts(double vd, double vq)
{
    return [vd, vq](const Motor& motor, double duty[3]) {
        const double theta = motor.ElectricalAngleRad();
        for (int k = 0; k < 3; ++k) {
            const double a = theta - 2.0 * kPi * k / 3.0;
            const double v = vd * std::cos(a) - vq * std::sin(a);
            duty[k] = 0.5 + v / 48.0;
        }
    };
}

std::function<void(const Motor&, double[3])> FixedDuty(double u, double v, double w)
{
    return [u, v, w](const Motor&, double duty[3]) {
        duty[0] = u;
        duty[1] = v;
        duty[2] = w;
    };
}

TEST(InverterTest, DeadTimeErrorOpposesTheCurrentAndIsSmoothThroughZero)
{
    const Inverter inverter(0.025);
    LegDrive leg{true, true, 0.6, kDeadTimeS / kPeriodS};
    EXPECT_NEAR(inverter.Leg(leg, 0.0, 48.0).volts, 28.8, 1e-9);
    EXPECT_NEAR(inverter.Leg(leg, 1.0, 48.0).volts, 28.8 - kDeadVolts, 1e-6);
    EXPECT_NEAR(inverter.Leg(leg, -1.0, 48.0).volts, 28.8 + kDeadVolts, 1e-6);
    EXPECT_NEAR(inverter.Leg(leg, 0.025, 48.0).volts, 28.8 - kDeadVolts * std::tanh(1.0), 1e-9);
    // The slope at zero is the knee's: 2.85 V per 25 mA.
    EXPECT_NEAR(inverter.Leg(leg, 0.0, 48.0).slope_v_per_a, -kDeadVolts / 0.025, 1e-6);
    EXPECT_LE(inverter.Leg(leg, 0.3, 48.0).slope_v_per_a, 0.0);

    // With no switch driven the diodes set the leg by the current's sign.
    const LegDrive off{false, false, 0.6, kDeadTimeS / kPeriodS};
    EXPECT_NEAR(inverter.Leg(off, 0.5, 48.0).volts, 0.0, 1e-6);
    EXPECT_NEAR(inverter.Leg(off, -0.5, 48.0).volts, 48.0, 1e-6);
    // Only the high side: on for its duty, the diodes for the rest.
    const LegDrive high_only{true, false, 0.6, kDeadTimeS / kPeriodS};
    EXPECT_NEAR(inverter.Leg(high_only, 0.5, 48.0).volts, 28.8, 1e-6);
    EXPECT_NEAR(inverter.Leg(high_only, -0.5, 48.0).volts, 48.0, 1e-6);
}

TEST(InverterTest, LegsFollowTheTimersReport)
{
    double duty[3] = {0.25, 0.5, 0.75};
    sim::PwmState state = Pwm(0U, duty);
    state.low_driven[2] = false;
    LegDrive legs[3];
    Inverter::LegsFromPwm(state, legs);
    EXPECT_TRUE(legs[0].high && legs[0].low);
    EXPECT_TRUE(legs[2].high && !legs[2].low);
    EXPECT_DOUBLE_EQ(legs[1].duty, 0.5);
    EXPECT_NEAR(legs[0].dead_fraction, 0.0593, 1e-4);
    // The driver's own delays add to the timer's dead time.
    Inverter::LegsFromPwm(state, legs, 0.5e-6);
    EXPECT_NEAR(legs[0].dead_fraction, (kDeadTimeS + 0.5e-6) / kPeriodS, 1e-9);
    state.counting = false;  // a stopped counter drives nothing
    Inverter::LegsFromPwm(state, legs);
    EXPECT_TRUE(Inverter::Floating(legs[0]) && Inverter::Floating(legs[1]));
}

// A fixed vector on a locked rotor: the star divides the legs' voltages, and the dead
// time takes 4/3 x 2.85 V off phase U's share once the currents are well past the knee.
TEST(MotorTest, LockedRotorSettlesAtTheDcCurrentOfTheStar)
{
    for (const double dead_time : {kDeadTimeS, 0.0}) {
        MotorParams params;
        Motor motor(params);
        motor.SetLocked(true);
        const double duty[3] = {0.6, 0.45, 0.45};
        for (int p = 0; p < 400; ++p) {  // 20 ms, 40 time constants L/R
            sim::PwmState state = Pwm(motor.Time(), duty);
            state.dead_time_s = dead_time;
            motor.OnPwm(state);
            motor.AdvanceTo(motor.Time() + kPeriodTicks);
        }
        const double error = (dead_time > 0.0) ? 4.0 / 3.0 * kDeadVolts : 0.0;
        const double expected = (4.8 - error) / params.resistance_ohm;
        EXPECT_NEAR(motor.LegCurrentA(0), expected, 0.01 * expected) << dead_time;
        EXPECT_NEAR(motor.LegCurrentA(1), -expected / 2, 0.01 * expected);
        EXPECT_NEAR(motor.LegCurrentA(0) + motor.LegCurrentA(1) + motor.LegCurrentA(2), 0.0, 1e-9);
        EXPECT_EQ(motor.MotorSpeedRadS(), 0.0);
    }
}

// Near zero current the dead-time knee is far stiffer than L/R; the step must stay
// stable there and settle without ringing.
TEST(MotorTest, SmallCurrentsThroughTheDeadTimeKneeSettleWithoutRinging)
{
    Motor motor{MotorParams{}};
    motor.SetLocked(true);
    Drive(motor, 0.002, FixedDuty(0.5, 0.5, 0.5));
    EXPECT_NEAR(motor.LegCurrentA(0), 0.0, 1e-15);
    // 0.5 V on U: inside the dead-time error, so a few mA only.
    const double du = 0.5 / 48.0;
    Drive(motor, 0.010, FixedDuty(0.5 + du, 0.5 - du / 2, 0.5 - du / 2));
    const double settled = motor.LegCurrentA(0);
    EXPECT_GT(settled, 0.0);
    EXPECT_LT(settled, 0.02);
    for (int p = 0; p < 100; ++p) {
        Drive(motor, kPeriodS * 1.01, FixedDuty(0.5 + du, 0.5 - du / 2, 0.5 - du / 2));
        ASSERT_NEAR(motor.LegCurrentA(0), settled, 1e-6) << p;
    }
}

// q-axis voltage accelerates forward; the torque is Kt x iq; d-axis voltage gives no
// torque. Halving the step changes nothing that matters.
TEST(MotorTest, FieldOrientedDriveTurnsTheRotorForward)
{
    double speed[2] = {0.0, 0.0};
    for (int run = 0; run < 2; ++run) {
        MotorParams params;
        params.max_step_s = (run == 0) ? 12.5e-6 : 1.5625e-6;
        Motor motor(params);
        Drive(motor, 0.1, RotorFrameVolts(0.0, 5.0));
        speed[run] = motor.MotorSpeedRadS();
        EXPECT_GT(motor.MotorAngleRad(), 0.0);
        const double iq = std::hypot(
            motor.LegCurrentA(0), (motor.LegCurrentA(1) - motor.LegCurrentA(2)) / std::sqrt(3.0));
        EXPECT_NEAR(motor.TorqueNm(), params.torque_constant_nm_per_a * iq, 1e-3);
    }
    EXPECT_GT(speed[0], 10.0);
    EXPECT_NEAR(speed[0], speed[1], 0.01 * speed[1]);

    Motor still{MotorParams{}};
    Drive(still, 0.05, RotorFrameVolts(5.0, 0.0));
    EXPECT_NEAR(still.TorqueNm(), 0.0, 1e-4);
    EXPECT_EQ(still.MotorSpeedRadS(), 0.0);
}

// Looking at the motor between its steps (samples, trace rows) does not change its course.
TEST(MotorTest, LookingAtTheMotorDoesNotChangeItsCourse)
{
    Motor watched{MotorParams{}};
    Motor alone{MotorParams{}};
    const auto drive = RotorFrameVolts(0.0, 6.0);
    for (int p = 0; p < 2000; ++p) {
        double duty[3];
        drive(alone, duty);
        const sim::Ticks since = static_cast<sim::Ticks>(p) * kPeriodTicks;
        watched.OnPwm(Pwm(since, duty));
        alone.OnPwm(Pwm(since, duty));
        for (sim::Ticks look = since + 977U; look < since + kPeriodTicks; look += 3331U) {
            watched.AdvanceTo(look);
        }
        watched.AdvanceTo(since + kPeriodTicks - 1U);
        alone.AdvanceTo(since + kPeriodTicks - 1U);
        ASSERT_EQ(watched.MotorAngleRad(), alone.MotorAngleRad()) << p;
        ASSERT_EQ(watched.LegCurrentA(1), alone.LegCurrentA(1)) << p;
    }
    EXPECT_GT(alone.MotorSpeedRadS(), 10.0);
}

// A look at an instant already passed (an ADC sample asked for after something else
// moved the motor on) shows the motor as a look in time did, back over the last commits:
// here the whole period before the one just run.
TEST(MotorTest, ALookBackShowsTheMotorAsItWasThen)
{
    Motor timely{MotorParams{}};
    Motor late{MotorParams{}};
    const auto drive = RotorFrameVolts(0.0, 6.0);
    struct Seen {
        sim::Ticks at;
        double angle_rad;
        double current_a;
    };
    std::vector<Seen> seen;
    for (int p = 0; p < 400; ++p) {
        double duty[3];
        drive(timely, duty);
        const sim::Ticks since = static_cast<sim::Ticks>(p) * kPeriodTicks;
        timely.OnPwm(Pwm(since, duty));
        late.OnPwm(Pwm(since, duty));
        for (const sim::Ticks offset : {977U, 25'013U, 33'984U, 50'021U, 67'967U}) {
            timely.AdvanceTo(since + offset);
            seen.push_back({since + offset, timely.MotorAngleRad(), timely.LegCurrentA(0)});
        }
        late.AdvanceTo(since + kPeriodTicks - 1U);
        // Newest first, over this period and the one before it.
        const std::size_t back = std::min<std::size_t>(seen.size(), 10U);
        for (std::size_t n = 1; n <= back; ++n) {
            const Seen& then = seen[seen.size() - n];
            late.AdvanceTo(then.at);
            ASSERT_EQ(late.MotorAngleRad(), then.angle_rad) << p << " " << n;
            ASSERT_EQ(late.LegCurrentA(0), then.current_a) << p << " " << n;
        }
    }
    EXPECT_GT(timely.MotorSpeedRadS(), 1.0);
}

// A rotor turned by the load against a short-circuited winding (all legs at 50 %)
// brakes: the back-EMF drives current against the motion.
TEST(MotorTest, BackEmfBrakesARotorTurnedByTheLoad)
{
    MotorParams params;
    params.coulomb_friction_nm = 0.0;
    Motor motor(params);
    motor.SetLoadTorque(0.4);  // output side: 0.05 Nm at the motor
    Drive(motor, 0.3, FixedDuty(0.5, 0.5, 0.5));
    EXPECT_GT(motor.MotorSpeedRadS(), 0.0);
    EXPECT_LT(motor.TorqueNm(), -0.01);
    EXPECT_NEAR(motor.OutputAngleRad(), motor.MotorAngleRad() / 8.0, 1e-12);
    EXPECT_NEAR(motor.OutputSpeedRadS(), motor.MotorSpeedRadS() / 8.0, 1e-12);
}

TEST(MotorTest, GatesOffTheCurrentDecaysToZeroAndStays)
{
    Motor motor{MotorParams{}};
    Drive(motor, 0.05, RotorFrameVolts(0.0, 6.0));
    ASSERT_GT(std::fabs(motor.LegCurrentA(0)) + std::fabs(motor.LegCurrentA(1)), 0.2);
    const double speed = motor.MotorSpeedRadS();
    Drive(motor, 0.0001, FixedDuty(0.5, 0.5, 0.5), false);
    for (unsigned leg = 0; leg < 3; ++leg) {
        EXPECT_EQ(motor.LegCurrentA(leg), 0.0) << leg;
    }
    Drive(motor, 0.01, FixedDuty(0.5, 0.5, 0.5), false);
    EXPECT_EQ(motor.LegCurrentA(0), 0.0);
    EXPECT_GT(motor.MotorSpeedRadS(), 0.0);  // coasting, slowed by friction only
    EXPECT_LT(motor.MotorSpeedRadS(), speed);
}

TEST(MotorTest, FaultsChangeTheWiringAndTheMechanics)
{
    Motor open{MotorParams{}};
    open.SetDisconnected(true);
    Drive(open, 0.05, RotorFrameVolts(0.0, 6.0));
    EXPECT_EQ(open.LegCurrentA(0), 0.0);
    EXPECT_EQ(open.MotorAngleRad(), 0.0);

    Motor locked{MotorParams{}};
    locked.SetLocked(true);
    Drive(locked, 0.05, RotorFrameVolts(0.0, 6.0));
    EXPECT_GT(std::fabs(locked.LegCurrentA(0)) + std::fabs(locked.LegCurrentA(1)), 0.2);
    EXPECT_EQ(locked.MotorAngleRad(), 0.0);

    // V and W swapped at the motor: the sensors on legs V and W see each other's
    // winding.
    Motor swapped{MotorParams{}};
    swapped.SetLocked(true);
    swapped.SetPhaseSwap(true);
    Drive(swapped, 0.02, FixedDuty(0.5, 0.6, 0.4));
    EXPECT_NEAR(swapped.LegCurrentA(1), swapped.WindingCurrentA(2), 1e-12);
    EXPECT_NEAR(swapped.LegCurrentA(2), swapped.WindingCurrentA(1), 1e-12);
    EXPECT_GT(swapped.LegCurrentA(1), 0.5);
}

TEST(DrivetrainTest, StictionHoldsThenCoulombAndViscousFrictionAct)
{
    DrivetrainParams params;
    params.coulomb_friction_nm = 0.01;
    params.stiction_ratio = 1.5;
    params.viscous_friction_nm_s = 0.0;
    Drivetrain gear(params);
    const double inertia = 1.0e-4 + 6.4e-3 / 64.0;
    EXPECT_DOUBLE_EQ(gear.InertiaKgm2(), inertia);
    for (int i = 0; i < 1000; ++i) {
        gear.Step(1e-5, 0.0149, 0.0);  // below the breakaway torque
    }
    EXPECT_EQ(gear.MotorSpeedRadS(), 0.0);
    for (int i = 0; i < 1000; ++i) {
        gear.Step(1e-5, 0.02, 0.0);
    }
    EXPECT_NEAR(gear.MotorSpeedRadS(), (0.02 - 0.01) / inertia * 0.01, 1e-3);
    // Without drive friction stops it, and it stays stopped instead of reversing.
    for (int i = 0; i < 10000; ++i) {
        gear.Step(1e-5, 0.0, 0.0);
    }
    EXPECT_EQ(gear.MotorSpeedRadS(), 0.0);
    // The output's load acts through the gear: 8 x the breakaway torque at the output.
    Drivetrain loaded(params);
    loaded.Step(1e-5, 0.0, -0.13);
    EXPECT_LT(loaded.MotorSpeedRadS(), 0.0);

    params.coulomb_friction_nm = 0.0;
    params.viscous_friction_nm_s = 1e-3;
    Drivetrain viscous(params);
    for (int i = 0; i < 200000; ++i) {
        viscous.Step(1e-5, 0.01, 0.0);
    }
    EXPECT_NEAR(viscous.MotorSpeedRadS(), 10.0, 0.01);  // torque / viscous coefficient
}

// The default bench file states every motor parameter with the built-in value.
TEST(MotorTest, DefaultBenchFileMatchesTheBuiltInParameters)
{
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.rfind("/tests/")) + "/bench/default_bench.toml";
    const MotorParams file = bench::LoadBenchConfig(path).motor;
    const MotorParams built_in;
    EXPECT_DOUBLE_EQ(file.resistance_ohm, built_in.resistance_ohm);
    EXPECT_DOUBLE_EQ(file.inductance_h, built_in.inductance_h);
    EXPECT_DOUBLE_EQ(file.torque_constant_nm_per_a, built_in.torque_constant_nm_per_a);
    EXPECT_DOUBLE_EQ(file.start_angle_deg, built_in.start_angle_deg);
    EXPECT_DOUBLE_EQ(file.misalignment_deg_e, built_in.misalignment_deg_e);
    EXPECT_DOUBLE_EQ(file.bus_v, built_in.bus_v);
    EXPECT_DOUBLE_EQ(file.dead_time_knee_a, built_in.dead_time_knee_a);
    EXPECT_DOUBLE_EQ(file.rotor_inertia_kgm2, built_in.rotor_inertia_kgm2);
    EXPECT_DOUBLE_EQ(file.output_inertia_kgm2, built_in.output_inertia_kgm2);
    EXPECT_DOUBLE_EQ(file.gear_ratio, built_in.gear_ratio);
    EXPECT_DOUBLE_EQ(file.coulomb_friction_nm, built_in.coulomb_friction_nm);
    EXPECT_DOUBLE_EQ(file.stiction_ratio, built_in.stiction_ratio);
    EXPECT_DOUBLE_EQ(file.viscous_friction_nm_s, built_in.viscous_friction_nm_s);
    EXPECT_DOUBLE_EQ(file.load_torque_nm, built_in.load_torque_nm);
    EXPECT_DOUBLE_EQ(file.max_step_s, built_in.max_step_s);
}

}  // namespace
