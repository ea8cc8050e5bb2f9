#include "models/enc14_sensor.h"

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
    uint32_t out = 0U;
    for (unsigned k = 0; k < bits; ++k) {
        uint32_t bit = 1U;  // MISO pulled up while deselected
        if (selected_) {
            bit = position_ < kWordBits
                      ? (static_cast<uint32_t>(word_) >> (kWordBits - 1U - position_)) & 1U
                      : 0U;
            ++position_;
        }
        out = (out << 1U) | bit;
    }
    return out;
}

}  // namespace sim
