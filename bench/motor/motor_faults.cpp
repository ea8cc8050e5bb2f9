/*
 * Keeps one shared set of motor faults and one listener, which MotorFaultsChanged calls if set;
 * setting another replaces it.
 */
#include "motor/motor_faults.h"

#include <utility>

namespace bench {

namespace {

std::function<void()>& Listener()
{
    static std::function<void()> listener;
    return listener;
}

}  // namespace

MotorFaults& TheMotorFaults()
{
    static MotorFaults faults;
    return faults;
}

void MotorFaultsChanged()
{
    if (Listener()) {
        Listener()();
    }
}

void SetMotorFaultsListener(std::function<void()> listener)
{
    Listener() = std::move(listener);
}

}  // namespace bench
