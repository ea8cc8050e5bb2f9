// Parameters of the bench's motor, inverter and drive train (SI units). The defaults
// are a 70-80 mm outrunner with 14 pole pairs on a small sealed 8:1 planetary gear
// with a 1 kg, 0.11 m disc on its output: plausible for an actuator of this class and
// consistent with the firmware's constants (its 12-count friction feed-forward, 0.15 A,
// is about the friction current; its speed gains are stable on this inertia).
#pragma once

namespace bench {

struct MotorParams {
    // Winding, star connected, surface magnets (Ld = Lq).
    double resistance_ohm = 1.0;             // phase resistance
    double inductance_h = 0.5e-3;            // phase inductance
    double torque_constant_nm_per_a = 0.10;  // per A of iq; flux linkage = Kt / (1.5 x 14)
    unsigned pole_pairs = 14;

    // Inverter.
    double bus_v = 48.0;
    // Current at which the dead-time voltage error has reached tanh(1) = 76 % of its
    // full value: the error is smooth through zero current, as the bridge's output
    // capacitance makes it, not a bare sign.
    double dead_time_knee_a = 0.025;

    // Drive train. Friction is that of the gear, referred to the motor shaft.
    double rotor_inertia_kgm2 = 1.0e-4;
    double output_inertia_kgm2 = 6.4e-3;
    double gear_ratio = 8.0;
    double coulomb_friction_nm = 0.010;  // 0.10 A of iq
    double stiction_ratio = 1.2;         // breakaway torque / Coulomb torque
    // The sealed gear's grease and seals: 19 mNm (0.19 A) at 600 motor rpm. It damps the
    // last degree of a move and brings a free-running rotor to rest in about 0.5 s from
    // 400 motor rpm.
    double viscous_friction_nm_s = 3.0e-4;
    double load_torque_nm = 0.0;  // on the output, positive in the logical forward sense

    // Rotor at power-up: the logical motor-shaft angle, which sets the first sensor
    // reading, and how far the magnets' d axis lies from where the firmware's
    // electrical-angle formula puts it (0 = aligned).
    double start_angle_deg = 40.0;
    double misalignment_deg_e = 0.0;

    // Integration: at least one step per PWM period; four resolve the current's
    // response within the 200 us control period.
    double max_step_s = 12.5e-6;
};

}  // namespace bench
