// A plant for the driver tests: it records what the board's models report and ask, and
// answers with readings the test sets.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/plant.h"

struct AdcSampleSeen {
    unsigned channel;
    sim::Ticks at;
};

class RecordingPlant : public sim::Plant {
public:
    RecordingPlant() { sim::SetPlant(this); }
    ~RecordingPlant() override { sim::SetPlant(nullptr); }
    RecordingPlant(const RecordingPlant&) = delete;
    RecordingPlant& operator=(const RecordingPlant&) = delete;

    uint16_t AdcReading(unsigned channel, sim::Ticks at) override
    {
        samples.push_back({channel, at});
        return static_cast<uint16_t>(1000U + channel);
    }
    uint16_t EncoderRaw(sim::Ticks at) override
    {
        encoder_times.push_back(at);
        return angle;
    }
    void OnPwm(const sim::PwmState& state) override { pwm.push_back(state); }

    std::vector<AdcSampleSeen> samples;
    std::vector<sim::Ticks> encoder_times;
    std::vector<sim::PwmState> pwm;
    uint16_t angle = 0U;
};

// Virtual time in base ticks of `ticks` TIM1 counter ticks at 85 MHz.
constexpr sim::Ticks TimerTicks(uint64_t ticks)
{
    return ticks * sim::TicksPerCycle(85'000'000U);
}
