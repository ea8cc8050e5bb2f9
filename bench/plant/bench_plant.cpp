#include "plant/bench_plant.h"

#include "motor/motor_faults.h"

namespace bench {

namespace {

// ADC1 inputs of the phase current channels: IN1 U (PA0), IN2 V (PA1), IN12 W (PB1).
constexpr unsigned kChannelU = 1U;
constexpr unsigned kChannelV = 2U;
constexpr unsigned kChannelW = 12U;
constexpr uint16_t kUnconnected = 0U;  // other inputs are not wired on the bench

// Separate noise streams for the two sensors, from the one seed.
constexpr uint64_t kAngleSeedOffset = 0x5A5A5A5AULL;

}  // namespace

BenchPlant::BenchPlant(PlantSource& source, const SensorParams& params, uint64_t seed,
                       const InjectedFaults& faults)
    : source_(source),
      motor_faults_(faults.motor),
      currents_(params, seed, faults.sensors),
      angle_(params, seed + kAngleSeedOffset, faults.sensors)
{
}

uint16_t BenchPlant::AdcReading(unsigned channel, sim::Ticks at)
{
    unsigned phase = 0U;
    switch (channel) {
        case kChannelU:
            phase = 0U;
            break;
        case kChannelV:
            phase = 1U;
            break;
        case kChannelW:
            phase = 2U;
            break;
        default:
            return kUnconnected;
    }
    source_.AdvanceTo(at);
    last_adc_[phase] =
        currents_.Reading(phase, source_.LegCurrentA(phase) + motor_faults_.extra_current_a[phase]);
    return last_adc_[phase];
}

uint16_t BenchPlant::EncoderRaw(sim::Ticks at)
{
    source_.AdvanceTo(at);
    last_encoder_raw_ = angle_.Raw(source_.MotorAngleRad(), motor_faults_.sensor_jump_counts,
                                   source_.MotorSpeedRadS());
    return last_encoder_raw_;
}

void BenchPlant::OnPwm(const sim::PwmState& state)
{
    source_.OnPwm(state);
}

}  // namespace bench
