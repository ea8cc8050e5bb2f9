#include "models/spi1.h"

#include <cstddef>
#include <cstdio>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/registers.h"
#include "wide_int.h"

namespace sim {

namespace {

constexpr uint32_t kCr1 = offsetof(SPI_TypeDef, CR1);
constexpr uint32_t kCr2 = offsetof(SPI_TypeDef, CR2);
constexpr uint32_t kSr = offsetof(SPI_TypeDef, SR);
constexpr uint32_t kDr = offsetof(SPI_TypeDef, DR);
constexpr uint32_t kCr2Reset = 0x7U << SPI_CR2_DS_Pos;  // 8-bit frames

uint32_t ReverseBits(uint32_t value, unsigned bits)
{
    uint32_t out = 0U;
    for (unsigned k = 0; k < bits; ++k) {
        out = (out << 1U) | ((value >> k) & 1U);
    }
    return out;
}

// FRLVL / FTLVL: empty, a quarter, half, full.
uint32_t FifoLevel(std::size_t bytes)
{
    return bytes >= Spi1Model::kFifoBytes ? 3U : static_cast<uint32_t>(bytes);
}

}  // namespace

Spi1Model::Spi1Model(const RccModel& rcc, const Spi1Pins& pins, SpiDevice& device,
                     BoardFaults* const& faults)
    : StorageModel(sizeof(SPI_TypeDef)), rcc_(rcc), pins_(pins), device_(device), faults_(faults)
{
    SetResetValue(kCr2, kCr2Reset);
}

void Spi1Model::Reset()
{
    StorageModel::Reset();
    Changed(kEveryRegister);
    tx_.Clear();
    rx_.Clear();
    shifting_ = false;
    speed_reported_ = false;
    pins_fast_for_hz_ = 0U;
    overrun_ = false;
    mode_fault_ = false;
    ++generation_;
}

bool Spi1Model::IsPollable(uint32_t offset) const
{
    return offset == kSr;
}

bool Spi1Model::IsClocked() const
{
    return rcc_.Enabled(offsetof(RCC_TypeDef, APB2ENR), RCC_APB2ENR_SPI1EN);
}

void Spi1Model::Changed(uint32_t offset)
{
    // The format and status bits follow CR2 (DS, FRXTH) and CR1 (SPE): built again at
    // once, as SR is read in place. Whether the pins carry the signals follows SPI1's own
    // pins. The frame timing is kept for its key.
    if (offset == kCr1 || offset == kCr2 || offset == kEveryRegister) {
        format_.Keep(FreshFormat());
    }
    if (offset == kOwnPins || offset == kEveryRegister) {
        wired_.Drop();
    }
}

Spi1Model::FrameFormat Spi1Model::FreshFormat() const
{
    const uint32_t cr2 = Word(kCr2);
    const uint32_t ds = (cr2 & SPI_CR2_DS_Msk) >> SPI_CR2_DS_Pos;
    FrameFormat format{};
    format.frame_bits = ds < 3U ? 8U : ds + 1U;  // codes below 4 bits select 8
    format.rx_threshold = ((cr2 & SPI_CR2_FRXTH) != 0U && format.frame_bits <= 8U) ? 1U : 2U;
    const bool enabled = (Word(kCr1) & SPI_CR1_SPE) != 0U;
    for (std::size_t bytes = 0U; bytes <= kFifoBytes; ++bytes) {
        format.rx_fill_bits[bytes] = (FifoLevel(bytes) << SPI_SR_FRLVL_Pos) |
                                     (bytes >= format.rx_threshold ? SPI_SR_RXNE : 0U);
        format.tx_fill_bits[bytes] = (FifoLevel(bytes) << SPI_SR_FTLVL_Pos) |
                                     (bytes <= kFifoBytes / 2U ? SPI_SR_TXE : 0U) |
                                     (bytes != 0U && enabled ? SPI_SR_BSY : 0U);
    }
    return format;
}

uint32_t Spi1Model::Read(uint32_t offset)
{
    if (offset == kSr) {
        return Status();
    }
    if (offset == kDr) {
        // A wider access takes two bytes of 8-bit frames at once, or one larger frame.
        const uint32_t low = Pop();
        return low | (static_cast<uint32_t>(Pop()) << 8U);
    }
    return StorageModel::Read(offset);
}

uint8_t Spi1Model::Read8(uint32_t offset)
{
    if (offset == kDr) {
        return Pop();
    }
    return StorageModel::Read8(offset);
}

uint8_t Spi1Model::Pop()
{
    if (rx_.Empty()) {
        return 0U;
    }
    const uint8_t byte = rx_.Front();
    rx_.PopFront();
    // OVR clears by a read of DR followed by a read of SR; the model clears it on the
    // data read.
    overrun_ = false;
    return byte;
}

void Spi1Model::Push(uint8_t byte)
{
    if (tx_.Size() < kFifoBytes) {
        tx_.PushBack(byte);
    }
}

void Spi1Model::Write8(uint32_t offset, uint8_t value)
{
    if (offset == kDr) {
        Push(value);
        StartFrame();
        return;
    }
    StorageModel::Write8(offset, value);
}

void Spi1Model::Write(uint32_t offset, uint32_t value)
{
    if (offset == kDr) {
        Push(static_cast<uint8_t>(value));
        Push(static_cast<uint8_t>(value >> 8U));
        StartFrame();
        return;
    }
    if (offset == kSr) {
        return;  // no flag is cleared by a write
    }
    const uint32_t before = Word(kCr1);
    CheckWrite(offset, value);
    StorageModel::Write(offset, value);
    if (offset != kCr1) {
        Changed(offset);
        return;
    }
    uint32_t cr1 = Word(kCr1);
    if ((cr1 & (SPI_CR1_SPE | SPI_CR1_MSTR | SPI_CR1_SSM)) ==
            (SPI_CR1_SPE | SPI_CR1_MSTR | SPI_CR1_SSM) &&
        (cr1 & SPI_CR1_SSI) == 0U) {
        mode_fault_ = true;
        cr1 &= ~(SPI_CR1_SPE | SPI_CR1_MSTR);
        Word(kCr1) = cr1;
    } else if ((cr1 & SPI_CR1_SPE) != 0U && (cr1 & SPI_CR1_MSTR) != 0U) {
        mode_fault_ = false;  // cleared by the read of SR and this write
    }
    Changed(offset);
    if ((before & SPI_CR1_SPE) != 0U && (cr1 & SPI_CR1_SPE) == 0U) {
        Abandon();
    }
    StartFrame();
}

void Spi1Model::CheckWrite(uint32_t offset, uint32_t value) const
{
    // The clock, its phase and polarity, the role and the bit order may not change while a
    // frame shifts or waits to be sent on the enabled SPI (BSY = 1); the CRC settings, the frame
    // format and the NSS pulse and DMA packing settings only with the SPI disabled (a write of CR1
    // that clears SPE disables it). RXONLY, BIDIMODE and the rest are free.
    constexpr uint32_t kIdleOnly =
        SPI_CR1_BR_Msk | SPI_CR1_CPOL | SPI_CR1_CPHA | SPI_CR1_MSTR | SPI_CR1_LSBFIRST;
    constexpr uint32_t kCr1DisabledOnly = SPI_CR1_CRCL | SPI_CR1_CRCEN;
    constexpr uint32_t kCr2DisabledOnly =
        SPI_CR2_FRF | SPI_CR2_NSSP | SPI_CR2_LDMA_TX | SPI_CR2_LDMA_RX;
    const bool enabled = (Word(kCr1) & SPI_CR1_SPE) != 0U;
    const uint32_t changed = Word(offset) ^ value;
    if (offset == kCr1) {
        if ((changed & kIdleOnly) != 0U && enabled && (shifting_ || !tx_.Empty())) {
            BreakRule(SPI1_BASE + kCr1, "SPI1 CR1",
                      "BR, CPOL, CPHA, MSTR or LSBFIRST changed while a transfer is ongoing "
                      "(they should not be changed when communication is ongoing)");
        }
        if ((changed & kCr1DisabledOnly) != 0U && enabled && (value & SPI_CR1_SPE) != 0U) {
            BreakRule(SPI1_BASE + kCr1, "SPI1 CR1",
                      "CRCEN or CRCL changed while the SPI is enabled (only with SPE = 0)");
        }
    } else if (offset == kCr2 && (changed & kCr2DisabledOnly) != 0U && enabled) {
        BreakRule(SPI1_BASE + kCr2, "SPI1 CR2",
                  "FRF, NSSP, LDMA_TX or LDMA_RX changed while the SPI is enabled (only with SPE "
                  "= 0)");
    }
}

void Spi1Model::Abandon()
{
    ++generation_;
    shifting_ = false;
    tx_.Clear();
    rx_.Clear();
}

void Spi1Model::StartFrame()
{
    const uint32_t cr1 = Word(kCr1);
    if (shifting_ || tx_.Empty() ||
        (cr1 & (SPI_CR1_SPE | SPI_CR1_MSTR)) != (SPI_CR1_SPE | SPI_CR1_MSTR)) {
        return;
    }
    const unsigned bits = FrameBits();
    uint32_t sent = tx_.Front();
    tx_.PopFront();
    if (!ByteFrames() && !tx_.Empty()) {
        sent |= static_cast<uint32_t>(tx_.Front()) << 8U;
        tx_.PopFront();
    }
    (void)sent;  // the ENC14 ignores what it is sent
    shifting_ = true;
    if (faults_->spi_timeout) {
        return;  // the serial clock never runs: the frame never ends
    }
    const uint64_t pclk = rcc_.Clocks().pclk2_hz;
    const uint32_t rate = cr1 & SPI_CR1_BR_Msk;
    // Worked out again only when the bus clock, the baud rate or the frame size changes:
    // two divisions per frame otherwise.
    const TimingKey key{pclk, rate, bits};
    const FrameTiming& timing = timing_.Get(key, [&key] { return TimingOf(key); });
    if (!speed_reported_ && timing.sck_hz != pins_fast_for_hz_) {
        CheckPinSpeeds(timing.sck_hz);
    }
    const Ticks duration = timing.duration;
    const uint64_t generation = generation_;
    ScheduleModelEvent(*this, Now() + duration, [this, generation, bits] {
        if (generation != generation_) {
            return;
        }
        uint32_t received = Wired() ? device_.Shift(bits) : 0U;
        if ((Word(kCr1) & SPI_CR1_LSBFIRST) != 0U) {
            received = ReverseBits(received, bits);
        }
        const std::size_t bytes = bits <= 8U ? 1U : 2U;
        if (rx_.Size() + bytes > kFifoBytes || faults_->spi_error) {
            overrun_ = true;
        }
        if (rx_.Size() + bytes <= kFifoBytes) {
            rx_.PushBack(static_cast<uint8_t>(received));
            if (bytes == 2U) {
                rx_.PushBack(static_cast<uint8_t>(received >> 8U));
            }
        }
        shifting_ = false;
        StartFrame();
    });
}

Spi1Model::FrameTiming Spi1Model::TimingOf(const TimingKey& key)
{
    const unsigned shift = 1U + (key.rate >> SPI_CR1_BR_Pos);
    return FrameTiming{
        key.pclk_hz >> shift,
        key.pclk_hz != 0U ? MulDivUp(key.bits << shift, kTicksPerSecond, key.pclk_hz) : 0U};
}

void Spi1Model::CheckPinSpeeds(uint64_t sck_hz)
{
    // The clock and the data out toggle at up to the serial clock; told once until the
    // pins are set up again, and looked at once for a clock until then.
    for (const WiredPin& wired : {pins_.sck, pins_.mosi}) {
        if (speed_reported_ || !wired.gpio->InAlternate(wired.pin, wired.alternate) ||
            RatedOutputHz(wired.gpio->OutputSpeed(wired.pin)) >= sck_hz) {
            continue;
        }
        const PinState state = wired.gpio->Pin(wired.pin);
        speed_reported_ = true;
        char rule[160];
        std::snprintf(rule, sizeof(rule),
                      "P%c%u's output speed (OSPEEDR code %u, rated about %llu MHz) is below "
                      "SPI1's %llu Hz clock on it",
                      PortLetter(wired.port), wired.pin, static_cast<unsigned>(state.speed),
                      static_cast<unsigned long long>(RatedOutputHz(state.speed) / 1'000'000U),
                      static_cast<unsigned long long>(sck_hz));
        char reg[16];
        std::snprintf(reg, sizeof(reg), "GPIO%c OSPEEDR", PortLetter(wired.port));
        BreakRule(static_cast<uint32_t>(GPIOA_BASE + wired.port * (GPIOB_BASE - GPIOA_BASE) +
                                        offsetof(GPIO_TypeDef, OSPEEDR)),
                  reg, rule);
    }
    if (!speed_reported_) {
        pins_fast_for_hz_ = sck_hz;
    }
}

void Spi1Model::PortChanged(bool own_pins)
{
    // A slow pin is told again after any change of its port; whether the pins carry the
    // signals and are fast enough changes only with SPI1's own pins.
    speed_reported_ = false;
    if (own_pins) {
        pins_fast_for_hz_ = 0U;
        Changed(kOwnPins);
    }
}

bool Spi1Model::FreshWired() const
{
    return pins_.sck.gpio->InAlternate(pins_.sck.pin, pins_.sck.alternate) &&
           pins_.miso.gpio->InAlternate(pins_.miso.pin, pins_.miso.alternate);
}

bool Spi1Model::Wired()
{
    return wired_.Get([this] { return FreshWired(); });
}

}  // namespace sim
