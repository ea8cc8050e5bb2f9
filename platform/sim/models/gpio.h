// A GPIO port: modes, output latch, set/reset writes, and input levels from the pin's
// output, the bench's drive or the pull resistor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "model.h"
#include "sim/board.h"

namespace sim {

// [Hz] the highest signal frequency an output speed (OSPEEDR code) is rated for: low
// about 5 MHz, medium 25, high 50, very high 120.
uint64_t RatedOutputHz(uint8_t speed);

class GpioModel : public StorageModel {
public:
    GpioModel(unsigned port, std::function<bool()> clocked);

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // The bench drives a pin; it stays driven across resets.
    void Drive(unsigned pin, bool high);
    PinState Pin(unsigned pin) const;
    // The two questions the timer asks of its gate pins at every report, without
    // building a whole PinState.
    bool InAlternate(unsigned pin, uint8_t alternate) const;
    bool DrivenHighAsOutput(unsigned pin) const;
    // The board's question of a chip select: an output that reads low.
    bool DrivenLowAsOutput(unsigned pin) const;
    // The pin's OSPEEDR code.
    uint8_t OutputSpeed(unsigned pin) const;
    // Called after every write and every change of the bench's drive, with the pins whose
    // configuration, output or drive it changed (a bit per pin), so the peripherals behind
    // the pins (the timer's outputs and break input, a chip select) can follow.
    void SetChangeListener(std::function<void(uint16_t)> listener);

private:
    bool InputLevel(unsigned pin) const;
    // IDR: every pin's InputLevel, a bit per pin. They change only with a write, a reset
    // or the bench's drive, so they are worked out once after each.
    uint32_t InputLevels() const;
    uint32_t WorkOutInputLevels() const;
    // The pins a write of `before` changed to `after` in the register at `offset`.
    static uint16_t PinsChangedBy(uint32_t offset, uint32_t before, uint32_t after);

    std::function<void(uint16_t)> listener_;
    uint16_t driven_ = 0U;  // pins the bench drives
    uint16_t driven_high_ = 0U;
    mutable uint32_t input_levels_ = 0U;
    mutable bool input_levels_stale_ = true;
};

// The letter of a port: 0 = A, 1 = B, 2 = C, 5 = F.
constexpr char PortLetter(unsigned port)
{
    return static_cast<char>('A' + port);
}

// A pin that carries a peripheral's signal, as the board wires it: its port's model, the
// port (0 = A, 1 = B, 2 = C, 5 = F), the pin, and the alternate function that routes the
// signal to it (0 for a pin the program drives as a plain output).
struct WiredPin {
    const GpioModel* gpio = nullptr;
    unsigned port = 0U;
    unsigned pin = 0U;
    uint8_t alternate = 0U;
};

}  // namespace sim
