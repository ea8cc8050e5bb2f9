#include "models/enc14_sensor.h"

#include <algorithm>

#include "sim/plant.h"

namespace sim {

namespace {
constexpr unsigned kWordBits = 16U;
constexpr uint16_t kAngleMask = 0x3FFFU;
}  // namespace

void Enc14Device::Reset()
{
    selected_ = false;
    word_ = 0U;
    position_ = 0U;
}

void Enc14Device::ChipSelect(bool low, Ticks at)
{
    if (low && !selected_) {
        Plant* plant = CurrentPlant();
        const uint16_t angle = plant != nullptr ? plant->EncoderRaw(at) : 0U;
        word_ = static_cast<uint16_t>((angle & kAngleMask) << 2U);
        position_ = 0U;
    }
    selected_ = low;
}

uint32_t Enc14Device::Shift(unsigned bits)
{
    // A frame is 4 to 16 bits: all of them fit the result at once.
    const unsigned frame = std::min(bits, 32U);
    if (frame == 0U) {
        return 0U;
    }
    if (!selected_) {
        return static_cast<uint32_t>(0xFFFFFFFFU >> (32U - frame));  // MISO pulled up
    }
    // The word's bits still to come, the next one in the top place, zeros after them.
    const uint64_t rest =
        position_ < kWordBits ? static_cast<uint64_t>(word_) << (48U + position_) : 0U;
    position_ += bits;
    return static_cast<uint32_t>(rest >> (64U - frame));
}

}  // namespace sim
