// What the simulated board's analog and sensor inputs are connected to: the bench's
// plant (current-sensor front end, angle sensor, and later the motor behind the
// inverter). The board models ask the plant for a reading at the moment they take it,
// and tell it what the power stage does, so the plant can integrate between the two.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

// The bridge as TIM1 and the gate pins command it, valid from `since` until the next
// report. Compare values change only at update events (they are preloaded), so a
// report comes at every update event while the counter runs and at every change of
// the output gating.
struct PwmState {
    Ticks since = 0;
    bool counting = false;            // CR1.CEN
    uint32_t period_ticks = 0;        // one full up-down PWM period, in base ticks
    uint32_t arr = 0;                 // top of the centre-aligned count
    uint32_t compare[3] = {0, 0, 0};  // CCR1..CCR3 in effect
    // Per phase: the high-side and low-side gate signals follow the timer (pin in
    // timer mode, channel and main output enabled, no break). A phase with neither
    // driven floats.
    bool high_driven[3] = {false, false, false};
    bool low_driven[3] = {false, false, false};
    // Per phase: the gate pin is a plain GPIO output driven high, its switch commanded on
    // without the timer (the firmware never does this; a safety watch should see it).
    bool high_gpio_on[3] = {false, false, false};
    bool low_gpio_on[3] = {false, false, false};
    // Fraction of the period in which the high-side switch is commanded on, 0..1, and
    // the dead time inserted before each switch turns on.
    double high_fraction[3] = {0.0, 0.0, 0.0};
    double dead_time_s = 0.0;
    bool operator==(const PwmState&) const = default;
};

class Plant {
public:
    virtual ~Plant() = default;
    // ADC1 input `channel` (1 = U, 2 = V, 12 = W) sampled at `at`, 12-bit counts.
    virtual uint16_t AdcReading(unsigned channel, Ticks at) = 0;
    // The ENC14's 14-bit angle latched at `at`.
    virtual uint16_t EncoderRaw(Ticks at) = 0;
    // The power stage changed (or an update event passed) at `state.since`.
    virtual void OnPwm(const PwmState& state) = 0;
};

// The plant the board's models consult; null means inputs at rest (mid-scale ADC
// readings, angle 0).
void SetPlant(Plant* plant);
Plant* CurrentPlant();

}  // namespace sim
