#include "motor/motor_source.h"

#include <numbers>
#include <utility>

namespace bench {

namespace {

constexpr double kCountsPerTurn = 16384.0;
// The firmware's electrical angle is wrap(5731 - 14 x reading), in 14-bit counts.
constexpr double kFirmwareElectricalOffsetCounts = 5731.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;

}  // namespace

MotorSource::MotorSource(const MotorParams& params, double sensor_zero_counts,
                         InjectedFaults& faults)
    : params_(params), faults_(faults), motor_(params)
{
    motor_.SetMotorAngle(params.start_angle_deg * kDegToRad);
    // A reading is the floor of the sensor's angle: the d axis sits half a count on, so
    // the formula is right on average.
    const double offset_counts =
        kFirmwareElectricalOffsetCounts -
        static_cast<double>(params.pole_pairs) * (sensor_zero_counts - 0.5);
    motor_.SetElectricalOffset(offset_counts * 2.0 * std::numbers::pi / kCountsPerTurn +
                               params.misalignment_deg_e * kDegToRad);
    ApplyFaults();
    faults_.changed = [this] { ApplyFaults(); };
}

MotorSource::~MotorSource()
{
    faults_.changed = nullptr;
}

void MotorSource::OnPwm(const sim::PwmState& state)
{
    if (motor_.OnPwm(state) && observer_) {
        observer_(state);
    }
}

void MotorSource::SetPwmObserver(std::function<void(const sim::PwmState&)> observer)
{
    observer_ = std::move(observer);
}

void MotorSource::ApplyFaults()
{
    motor_.CommitTo(sim::Now());
    const MotorFaults& faults = faults_.motor;
    motor_.SetDisconnected(faults.disconnected);
    motor_.SetLocked(faults.locked);
    motor_.SetPhaseSwap(faults.phase_swap);
    motor_.SetLoadTorque(faults.load_set ? faults.load_torque_nm : params_.load_torque_nm);
}

}  // namespace bench
