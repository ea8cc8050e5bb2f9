// The bench faults that act on the motor, its wiring and what its sensors see; each
// acts from the moment it is set until it is cleared.
#pragma once

#include <cstdint>

namespace bench {

struct MotorFaults {
    bool disconnected = false;  // the three motor leads open
    bool locked = false;        // the rotor cannot turn
    bool phase_swap = false;    // motor leads V and W on each other's leg
    bool load_set = false;      // load_torque_nm replaces the bench's load
    double load_torque_nm = 0.0;
    // Current each phase's sensor sees besides the winding's (a leak past the motor).
    double extra_current_a[3] = {0.0, 0.0, 0.0};
    // Added to the angle sensor's reading from the moment set (a slipped magnet).
    int32_t sensor_jump_counts = 0;
};

}  // namespace bench
