// SPI1 as a master, with whatever device the board wires to it driving MISO.
//
// The master shifts one frame at a time at PCLK2 / 2^(BR + 1), MSB or LSB first, from a
// 4-byte transmit FIFO into a 4-byte receive FIFO (RXNE at one byte with FRXTH, at two
// without; a byte that finds the FIFO full is lost and sets OVR). BSY stays set while a
// frame shifts or the transmit FIFO holds data. Clearing SPE abandons the frame in
// progress and empties both FIFOs. A master whose software NSS (SSI) is low sees a mode
// fault: MODF, SPE and MSTR cleared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kept.h"
#include "model.h"
#include "models/byte_fifo.h"
#include "models/gpio.h"
#include "models/rcc.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace sim {

// The pins the board wires to SPI1's clock, data in and data out.
struct Spi1Pins {
    WiredPin sck;
    WiredPin miso;
    WiredPin mosi;
};

// A device on the bus: what it shifts out on MISO during a frame of `bits` bits, the
// first bit in the most significant place of the result.
class SpiDevice {
public:
    virtual uint32_t Shift(unsigned bits) = 0;

protected:
    ~SpiDevice() = default;
};

class Spi1Model : public StorageModel {
public:
    static constexpr std::size_t kFifoBytes = 4U;  // each FIFO's depth

    Spi1Model(const RccModel& rcc, const Spi1Pins& pins, SpiDevice& device,
              BoardFaults* const& faults);

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    uint8_t Read8(uint32_t offset) override;
    void Write8(uint32_t offset, uint8_t value) override;
    bool IsPollable(uint32_t offset) const override;
    bool IsClocked() const override;

    // A pin of the port that carries SPI1's signals changed (`own_pins`: one of SPI1's
    // own pins).
    void PortChanged(bool own_pins);
    // SR, as a read gives it (the board reads it in place: the sensor's exchange polls it
    // at every byte).
    uint32_t Status() const
    {
        const FrameFormat& format = Format();
        uint32_t sr = format.rx_fill_bits[rx_.Size()] | format.tx_fill_bits[tx_.Size()];
        if (shifting_) {
            sr |= SPI_SR_BSY;
        }
        if (overrun_) {
            sr |= SPI_SR_OVR;
        }
        if (mode_fault_) {
            sr |= SPI_SR_MODF;
        }
        return sr;
    }
    // The status word a wait polls most, which the bus reads in place (see Board::Map).
    static constexpr uint32_t kHotStatusOffset = offsetof(SPI_TypeDef, SR);
    uint32_t HotStatus() const { return Status(); }

private:
    unsigned FrameBits() const { return Format().frame_bits; }
    bool ByteFrames() const { return FrameBits() <= 8U; }
    // The frame size and RXNE threshold CR2 selects, and SR's bits that follow the FIFOs'
    // fill, for each fill, as that threshold and CR1's enable stand: SR is read far more
    // often than they change.
    struct FrameFormat {
        unsigned frame_bits;
        std::size_t rx_threshold;  // the received bytes that set RXNE
        // By the bytes a FIFO holds: FRLVL and RXNE, and FTLVL, TXE and the busy flag of
        // bytes waiting to be sent.
        std::array<uint32_t, kFifoBytes + 1U> rx_fill_bits;
        std::array<uint32_t, kFifoBytes + 1U> tx_fill_bits;
        bool operator==(const FrameFormat&) const = default;
    };
    FrameFormat FreshFormat() const;
    const FrameFormat& Format() const
    {
        return format_.Checked([this] { return FreshFormat(); });
    }
    // Every register write, pin change and reset that may change a kept value's inputs
    // comes here (the reset: kEveryRegister): the one place that says what each drops.
    void Changed(uint32_t offset);
    // A change of SPI1's own pins (see PortChanged).
    static constexpr uint32_t kOwnPins = kEveryRegister - 1U;
    // Reports the writes of CR1 and CR2 the SPI forbids in its present state, before they act.
    void CheckWrite(uint32_t offset, uint32_t value) const;
    void Push(uint8_t byte);
    uint8_t Pop();
    void StartFrame();
    // Reports a clock or data-out pin whose output speed is rated below `sck_hz` (called
    // once per clock until the pins change, or after a report until the port changes).
    void CheckPinSpeeds(uint64_t sck_hz);
    void Abandon();
    // Whether the clock and MISO pins carry SPI1's signals (else the master reads 0).
    bool Wired();

    const RccModel& rcc_;
    const Spi1Pins pins_;
    SpiDevice& device_;
    BoardFaults* const& faults_;
    ByteFifo<kFifoBytes> tx_;
    ByteFifo<kFifoBytes> rx_;
    bool shifting_ = false;
    // The serial clock and a frame's time, for the bus clock, baud rate (CR1's BR bits)
    // and frame size they are kept for.
    struct TimingKey {
        uint64_t pclk_hz;
        uint32_t rate;
        unsigned bits;
        bool operator==(const TimingKey&) const = default;
    };
    struct FrameTiming {
        uint64_t sck_hz;
        Ticks duration;
        bool operator==(const FrameTiming&) const = default;
    };
    static FrameTiming TimingOf(const TimingKey& key);
    KeptFor<TimingKey, FrameTiming> timing_{"SPI1 frame timing"};
    bool speed_reported_ = false;
    uint64_t pins_fast_for_hz_ = 0;  // the clock the pins were found fast enough for
    bool FreshWired() const;
    Kept<bool> wired_{"SPI1 pins wired"};  // Wired()
    bool overrun_ = false;
    bool mode_fault_ = false;
    uint64_t generation_ = 0;
    Kept<FrameFormat> format_{"SPI1 frame format and status bits"};
};

}  // namespace sim
