/*
 * Holds one process-wide set of sensor faults, created on first use.
 */
#include "plant/sensor_faults.h"

namespace bench {

SensorFaults& TheSensorFaults()
{
    static SensorFaults faults;
    return faults;
}

}  // namespace bench
