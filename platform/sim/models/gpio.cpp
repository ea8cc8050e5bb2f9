#include "models/gpio.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "platform/registers.h"

namespace sim {

namespace {

constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER);
constexpr uint32_t kOtyper = offsetof(GPIO_TypeDef, OTYPER);
constexpr uint32_t kOspeedr = offsetof(GPIO_TypeDef, OSPEEDR);
constexpr uint32_t kPupdr = offsetof(GPIO_TypeDef, PUPDR);
constexpr uint32_t kIdr = offsetof(GPIO_TypeDef, IDR);
constexpr uint32_t kOdr = offsetof(GPIO_TypeDef, ODR);
constexpr uint32_t kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr uint32_t kAfrl = offsetof(GPIO_TypeDef, AFR);
constexpr uint32_t kBrr = offsetof(GPIO_TypeDef, BRR);
constexpr unsigned kPortA = 0U;
constexpr unsigned kPortB = 1U;
constexpr uint32_t kPullUp = 1U;

}  // namespace

GpioModel::GpioModel(unsigned port, std::function<bool()> clocked)
    : StorageModel(sizeof(GPIO_TypeDef))
{
    SetClockGate(std::move(clocked));
    // Every pin starts analog, except the debug port: PA13 (SWDIO, pull-up), PA14 (SWCLK,
    // pull-down), PA15 (JTDI, pull-up), PB3 (SWO) and PB4 (NJTRST, pull-up).
    if (port == kPortA) {
        SetResetValue(kModer, 0xABFFFFFFU);
        SetResetValue(kOspeedr, 0x0C000000U);
        SetResetValue(kPupdr, 0x64000000U);
    } else if (port == kPortB) {
        SetResetValue(kModer, 0xFFFFFEBFU);
        SetResetValue(kPupdr, 0x00000100U);
    } else {
        SetResetValue(kModer, 0xFFFFFFFFU);
    }
    for (uint32_t offset : {kIdr, kBsrr, kBrr}) {
        SetWritableBits(offset, 0U);
    }
    SetWritableBits(kOdr, 0xFFFFU);
    SetWritableBits(kOtyper, 0xFFFFU);
    // The over-current line PB12 is high while the power stage is healthy.
    if (port == kPortB) {
        Drive(12U, true);
    }
}

void GpioModel::Drive(unsigned pin, bool high)
{
    driven_[pin] = true;
    driven_high_[pin] = high;
    if (listener_) {
        listener_();
    }
}

void GpioModel::SetChangeListener(std::function<void()> listener)
{
    listener_ = std::move(listener);
}

bool GpioModel::InputLevel(unsigned pin) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    const bool odr = ((Word(kOdr) >> pin) & 1U) != 0U;
    const bool pulled_up = ((Word(kPupdr) >> (2U * pin)) & 0x3U) == kPullUp;
    const bool outside = driven_[pin] ? driven_high_[pin] : pulled_up;
    if (mode == GPIO_MODER_ANALOG) {
        return false;  // the input buffer is off
    }
    if (mode == GPIO_MODER_OUTPUT) {
        const bool open_drain = ((Word(kOtyper) >> pin) & 1U) != 0U;
        return open_drain ? (odr && outside) : odr;
    }
    // Inputs and alternate functions read the level outside; what a peripheral drives
    // on an alternate-function output is not modelled here.
    return outside;
}

bool GpioModel::InAlternate(unsigned pin, uint8_t alternate) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    const uint32_t af = (Word(kAfrl + 4U * (pin / 8U)) >> (4U * (pin % 8U))) & 0xFU;
    return mode == static_cast<uint32_t>(PinMode::kAlternate) && af == alternate;
}

bool GpioModel::DrivenHighAsOutput(unsigned pin) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    return mode == GPIO_MODER_OUTPUT && InputLevel(pin);
}

uint32_t GpioModel::Read(uint32_t offset)
{
    if (offset == kIdr) {
        uint32_t idr = 0U;
        for (unsigned pin = 0U; pin < 16U; ++pin) {
            idr |= InputLevel(pin) ? (1U << pin) : 0U;
        }
        return idr;
    }
    return StorageModel::Read(offset);
}

void GpioModel::Write(uint32_t offset, uint32_t value)
{
    if (offset == kBsrr) {
        // Set wins over reset for a pin named in both halves.
        Word(kOdr) = (Word(kOdr) & ~(value >> GPIO_BSRR_BR_Pos)) | (value & 0xFFFFU);
    } else if (offset == kBrr) {
        Word(kOdr) &= ~(value & 0xFFFFU);
    } else {
        StorageModel::Write(offset, value);
    }
    if (listener_) {
        listener_();
    }
}

PinState GpioModel::Pin(unsigned pin) const
{
    PinState state;
    state.mode = static_cast<PinMode>((Word(kModer) >> (2U * pin)) & 0x3U);
    state.alternate =
        static_cast<uint8_t>((Word(kAfrl + 4U * (pin / 8U)) >> (4U * (pin % 8U))) & 0xFU);
    state.open_drain = ((Word(kOtyper) >> pin) & 1U) != 0U;
    state.pull = static_cast<uint8_t>((Word(kPupdr) >> (2U * pin)) & 0x3U);
    state.output_high = ((Word(kOdr) >> pin) & 1U) != 0U;
    state.speed =
        static_cast<uint8_t>((Word(offsetof(GPIO_TypeDef, OSPEEDR)) >> (2U * pin)) & 0x3U);
    state.level = InputLevel(pin);
    return state;
}

uint64_t RatedOutputHz(uint8_t speed)
{
    constexpr uint64_t kRatedHz[4] = {5'000'000U, 25'000'000U, 50'000'000U, 120'000'000U};
    return kRatedHz[speed & 0x3U];
}

}  // namespace sim
