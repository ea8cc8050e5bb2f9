// Every fault a bench session injects, in the one object the session owns and lends to
// what the faults act on: the simulated board's models (sim::SetFaults), the motor and
// its wiring, and the sensors. Each fault acts from the moment it is set until it is
// cleared.
#pragma once

#include <functional>

#include "motor/motor_faults.h"
#include "plant/sensor_faults.h"
#include "sim/board.h"

namespace bench {

struct InjectedFaults {
    sim::BoardFaults board;
    MotorFaults motor;
    SensorFaults sensors;
    // Called after every change, so a change of `motor` acts from that moment (the
    // installed motor sets it); null for nobody.
    std::function<void()> changed;
};

}  // namespace bench
