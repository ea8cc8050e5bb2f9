/*
 * Works out the port's pin levels from its registers and from what the board drives onto the pins
 * from outside. Drive and Write both mark the cached IDR word stale, so the next InputLevels call
 * computes it afresh, and then give the listener a mask of the pins they changed, which may be 0.
 * InputLevel and WorkOutInputLevels apply the same rules, one to a single pin and one to all
 * sixteen, so a change to one must be made in the other.
 */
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
constexpr uint32_t kAllPins = 0xFFFFU;

// Bit 2n of `x` to bit n, for the sixteen two-bit fields of a word.
uint32_t EvenBits(uint32_t x)
{
    // Each step folds neighbouring groups together and masks off the leftovers: 0x50 (bits 4 and
    // 6) becomes 0x30, then 0x0C, which is bits 2 and 3.
    x &= 0x55555555U;
    x = (x | (x >> 1U)) & 0x33333333U;
    x = (x | (x >> 2U)) & 0x0F0F0F0FU;
    x = (x | (x >> 4U)) & 0x00FF00FFU;
    return (x | (x >> 8U)) & 0x0000FFFFU;
}

// Pins whose two-bit field in `x` is `code`.
uint32_t PinsWithField(uint32_t x, uint32_t code)
{
    // Repeats the code in all sixteen fields: 1 gives 0x55555555, 3 gives 0xFFFFFFFF. A matching
    // field then differs in neither bit, so its folded bit is 0 and the inversion makes it 1.
    const uint32_t pattern = code * 0x55555555U;
    const uint32_t differs = x ^ pattern;
    return ~EvenBits(differs | (differs >> 1U)) & kAllPins;
}

}  // namespace

GpioModel::GpioModel(unsigned port, std::function<bool()> clocked)
    : StorageModel(sizeof(GPIO_TypeDef))
{
    SetClockGate(std::move(clocked));
    // Every pin starts analog, except the debug port: PA13 (SWDIO, pull-up), PA14 (SWCLK,
    // pull-down), PA15 (JTDI, pull-up), PB3 (SWO) and PB4 (NJTRST, pull-up).
    if (port == kPortA) {
        // The top byte 0xAB puts code 2, alternate, on PA15 to PA13 and leaves PA12 analog with
        // code 3.
        SetResetValue(kModer, 0xABFFFFFFU);
        SetResetValue(kOspeedr, 0x0C000000U);
        SetResetValue(kPupdr, 0x64000000U);
    } else if (port == kPortB) {
        SetResetValue(kModer, 0xFFFFFEBFU);
        SetResetValue(kPupdr, 0x00000100U);
    } else {
        SetResetValue(kModer, 0xFFFFFFFFU);
    }
    // None of these keeps what is written: IDR is worked out from the pins, and BSRR and BRR act
    // on ODR in Write.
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
    const auto bit = static_cast<uint16_t>(1U << pin);
    // A pin driven for the first time counts as changed even if its level was already the same; a
    // repeat of the same level calls the listener with 0.
    const bool changed = (driven_ & bit) == 0U || ((driven_high_ & bit) != 0U) != high;
    driven_ |= bit;
    driven_high_ = static_cast<uint16_t>(high ? (driven_high_ | bit) : (driven_high_ & ~bit));
    input_levels_stale_ = true;
    if (listener_) {
        listener_(changed ? bit : 0U);
    }
}

void GpioModel::SetChangeListener(std::function<void(uint16_t)> listener)
{
    listener_ = std::move(listener);
}

bool GpioModel::InputLevel(unsigned pin) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    const bool odr = ((Word(kOdr) >> pin) & 1U) != 0U;
    const bool pulled_up = ((Word(kPupdr) >> (2U * pin)) & 0x3U) == kPullUp;
    // A driven level wins over the pulls; an undriven pin is high only with a pull-up, so a
    // floating one reads low.
    const bool outside =
        ((driven_ >> pin) & 1U) != 0U ? ((driven_high_ >> pin) & 1U) != 0U : pulled_up;
    if (mode == GPIO_MODER_ANALOG) {
        return false;  // the input buffer is off
    }
    if (mode == GPIO_MODER_OUTPUT) {
        const bool open_drain = ((Word(kOtyper) >> pin) & 1U) != 0U;
        // An open-drain pin with ODR at 1 lets go of the line, so a low from outside shows;
        // push-pull ignores the outside.
        return open_drain ? (odr && outside) : odr;
    }
    // Inputs and alternate functions read the level outside; what a peripheral drives
    // on an alternate-function output is not modelled here.
    return outside;
}

bool GpioModel::InAlternate(unsigned pin, uint8_t alternate) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    // Eight pins to an AFR word, four bits each: pin 10 is in the second word, shifted by 8.
    const uint32_t af = (Word(kAfrl + 4U * (pin / 8U)) >> (4U * (pin % 8U))) & 0xFU;
    return mode == static_cast<uint32_t>(PinMode::kAlternate) && af == alternate;
}

bool GpioModel::DrivenHighAsOutput(unsigned pin) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    return mode == GPIO_MODER_OUTPUT && InputLevel(pin);
}

// Not the opposite of DrivenHighAsOutput: both are false while the pin is not an output.
bool GpioModel::DrivenLowAsOutput(unsigned pin) const
{
    const uint32_t mode = (Word(kModer) >> (2U * pin)) & 0x3U;
    return mode == GPIO_MODER_OUTPUT && !InputLevel(pin);
}

uint8_t GpioModel::OutputSpeed(unsigned pin) const
{
    return static_cast<uint8_t>((Word(kOspeedr) >> (2U * pin)) & 0x3U);
}

uint32_t GpioModel::InputLevels() const
{
    if (input_levels_stale_) {
        input_levels_ = WorkOutInputLevels();
        input_levels_stale_ = false;
    }
    return input_levels_;
}

uint32_t GpioModel::WorkOutInputLevels() const
{
    // InputLevel for all pins at once.
    const uint32_t moder = Word(kModer);
    const uint32_t odr = Word(kOdr) & kAllPins;
    const uint32_t pulled_up = PinsWithField(Word(kPupdr), kPullUp);
    const uint32_t outside = (driven_ & driven_high_) | (~driven_ & pulled_up & kAllPins);
    const uint32_t open_drain = Word(kOtyper) & kAllPins;
    const uint32_t outputs = PinsWithField(moder, GPIO_MODER_OUTPUT);
    const uint32_t analog = PinsWithField(moder, GPIO_MODER_ANALOG);
    const uint32_t as_output = (odr & outside & open_drain) | (odr & ~open_drain);
    return ((outputs & as_output) | (~outputs & ~analog & outside)) & kAllPins;
}

uint32_t GpioModel::Read(uint32_t offset)
{
    if (offset == kIdr) {
        return InputLevels();
    }
    return StorageModel::Read(offset);
}

uint16_t GpioModel::PinsChangedBy(uint32_t offset, uint32_t before, uint32_t after)
{
    const uint32_t diff = before ^ after;
    switch (offset) {
        case kModer:
        case kOspeedr:
        case kPupdr:
            // A field counts as changed if either of its bits did: bit 11 alone gives pin 5.
            return static_cast<uint16_t>(EvenBits(diff | (diff >> 1U)));
        case kAfrl:
        case kAfrl + 4U: {
            uint32_t pins = 0U;
            for (unsigned k = 0; k < 8U; ++k) {
                pins |= ((diff >> (4U * k)) & 0xFU) != 0U ? (1U << k) : 0U;
            }
            return static_cast<uint16_t>(offset == kAfrl ? pins : pins << 8U);
        }
        default:
            return static_cast<uint16_t>(diff & kAllPins);  // ODR, OTYPER
    }
}

// The levels set by Drive survive the reset, and the listener is not called here.
void GpioModel::Reset()
{
    StorageModel::Reset();
    input_levels_stale_ = true;
}

void GpioModel::Write(uint32_t offset, uint32_t value)
{
    input_levels_stale_ = true;
    // BSRR and BRR change ODR; the other registers change themselves.
    const uint32_t changed_word = (offset == kBsrr || offset == kBrr) ? kOdr : offset;
    // Taken before the write, as the listener's mask compares stored words: setting a pin through
    // BSRR that ODR already has high gives 0.
    const uint32_t before = Word(changed_word);
    if (offset == kBsrr) {
        // Set wins over reset for a pin named in both halves.
        Word(kOdr) = (Word(kOdr) & ~(value >> GPIO_BSRR_BR_Pos)) | (value & 0xFFFFU);
    } else if (offset == kBrr) {
        Word(kOdr) &= ~(value & 0xFFFFU);
    } else {
        StorageModel::Write(offset, value);
    }
    if (listener_) {
        const bool pin_register = changed_word == kModer || changed_word == kOtyper ||
                                  changed_word == kOspeedr || changed_word == kPupdr ||
                                  changed_word == kOdr || changed_word == kAfrl ||
                                  changed_word == kAfrl + 4U;
        listener_(pin_register ? PinsChangedBy(changed_word, before, Word(changed_word)) : 0U);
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
    state.speed = OutputSpeed(pin);
    // The level on the line, which can differ from output_high, as for an open-drain pin held low
    // from outside.
    state.level = InputLevel(pin);
    return state;
}

uint64_t RatedOutputHz(uint8_t speed)
{
    constexpr uint64_t kRatedHz[4] = {5'000'000U, 25'000'000U, 50'000'000U, 120'000'000U};
    // The mask keeps the index within the four rates: 5 is taken as code 1, 25 MHz.
    return kRatedHz[speed & 0x3U];
}

}  // namespace sim
