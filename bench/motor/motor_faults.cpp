#include "motor/motor_faults.h"

namespace bench {

MotorFaults& TheMotorFaults()
{
    static MotorFaults faults;
    return faults;
}

}  // namespace bench
