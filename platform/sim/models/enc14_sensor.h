// The ENC14 angle sensor on the SPI bus: the falling edge of its chip select latches the plant's
// angle, and the following frames shift out the 16-bit word angle << 2 (the two lowest
// bits are 0), most significant bit first, then zeros until the chip select rises.
// Deselected, the sensor leaves MISO to its pull-up: the master reads ones.
#pragma once

#include <cstdint>

#include "models/spi1.h"
#include "sim/board.h"

namespace sim {

class Enc14Device : public SpiDevice {
public:
    void Reset();
    // The chip select's level now (low = selected).
    void ChipSelect(bool low, Ticks at);
    // The next `bits` bits the sensor shifts out, first bit in the most significant
    // place of the result.
    uint32_t Shift(unsigned bits) override;

private:
    bool selected_ = false;
    uint16_t word_ = 0;
    unsigned position_ = 0;  // bits already shifted out since the selection
};

}  // namespace sim
