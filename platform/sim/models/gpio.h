// A GPIO port: modes, output latch, set/reset writes, and input levels from the pin's
// output, the bench's drive or the pull resistor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "model.h"
#include "sim/board.h"

namespace sim {

class GpioModel : public StorageModel {
public:
    GpioModel(unsigned port, std::function<bool()> clocked);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // The bench drives a pin; it stays driven across resets.
    void Drive(unsigned pin, bool high);
    PinState Pin(unsigned pin) const;

private:
    bool InputLevel(unsigned pin) const;

    unsigned port_;
    std::array<bool, 16> driven_{};
    std::array<bool, 16> driven_high_{};
};

}  // namespace sim
