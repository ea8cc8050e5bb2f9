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
    // What the gate driver and the switches add to the timer's dead time (turn-off delay
    // beyond turn-on delay); negative when they take some away.
    double extra_dead_time_s = 0.0;
    // The PWM ripple of the phase currents, in closed form from the centre-aligned
    // switching pattern as the legs switch (the dead time at each edge included, its
    // diode picked by the current there): on the current sensors at their sampling instants and in
    // the dead-time error through the current at each switching edge. Off: the averaged bridge
    // alone.
    bool switching_ripple = false;

    // The supply behind the bus: a source of bus_v with a series resistance, and the
    // bridge's bus capacitor. 0 ohm: a stiff bus at bus_v. A source that cannot sink
    // current (a bench supply behind its output diode) lets regeneration charge the
    // capacitor alone.
    double source_resistance_ohm = 0.0;
    double bus_capacitance_f = 0.0;
    bool source_sinks_current = true;
    // A bleed resistor across the bus capacitor [ohm, 0 = none]: after regeneration it
    // drains the capacitor back to the source with a time constant of R x C.
    double bus_bleed_resistance_ohm = 0.0;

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
    // The gear as it is: the free play between motor and output [rad at the output], the
    // torsional stiffness of the output side [Nm/rad at the output, 0 = rigid] with its
    // damping ratio, and the motor's cogging torque (amplitude, slots, poles).
    double backlash_rad = 0.0;
    double torsional_stiffness_nm_per_rad = 0.0;
    double torsional_damping_ratio = 0.1;
    // The output's own bearing and seal [Nm, Nm s/rad at the output], where the output is
    // a body of its own (play or stiffness; a rigid gear's friction above covers it): a
    // 1 kg disc's shaft in a sealed ball bearing. It brings the output to rest inside the
    // play after a stop, so a reversal shows its lost motion.
    double output_coulomb_friction_nm = 0.02;
    double output_viscous_friction_nm_s = 1.0e-3;
    double cogging_nm = 0.0;
    unsigned cogging_slots = 24;
    unsigned cogging_poles = 28;

    // Rotor at power-up: the logical motor-shaft angle, which sets the first sensor
    // reading, and how far the magnets' d axis lies from where the firmware's
    // electrical-angle formula puts it (0 = aligned).
    double start_angle_deg = 40.0;
    double misalignment_deg_e = 0.0;

    // Integration: the PWM period divides evenly into the fewest steps no longer than
    // this. Two per period keep the acceptance runs' endings, settle times and speed
    // errors within their seed-to-seed scatter at the cost of four.
    double max_step_s = 25e-6;
};

}  // namespace bench
