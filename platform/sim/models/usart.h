// USART2 and its console wire: byte timing from BRR and the kernel clock, the transmit
// data register and shift register, the receive data register (or FIFO) with overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "model.h"
#include "models/rcc.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace sim {

class UsartModel : public Model {
public:
    UsartModel(const RccModel& rcc, BoardFaults* const& faults);

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsPollable(uint32_t offset) const override;
    bool IsClocked() const override;
    bool HasPendingEvents() const override;

    // The host's side of the wire; kept across resets.
    void HostSend(uint8_t byte);
    std::size_t HostPending() const { return host_queue_.size(); }
    // Drops what the host has sent and not yet delivered (a full reset of the bench).
    void ClearWire();
    void SetTxSink(std::function<void(uint8_t)> sink);
    // Hands the bytes still in the transmitter to the sink at once (at the end of a run).
    void FlushTransmitter();
    // ISR, as a read gives it (the board reads it in place: the console polls it).
    uint32_t Isr() const;
    // The status word a wait polls most, which the bus reads in place (see Board::Map).
    static constexpr uint32_t kHotStatusOffset = offsetof(USART_TypeDef, ISR);
    uint32_t HotStatus() const { return Isr(); }

private:
    bool Enabled(uint32_t direction) const;
    std::size_t FifoDepth() const;
    uint32_t DataMask() const;
    Ticks FrameTicks() const;
    void WriteCr1(uint32_t value);
    // What a configuration register holds now, and the writes UE = 1 forbids.
    uint32_t Stored(uint32_t offset) const;
    void CheckWrite(uint32_t offset, uint32_t value) const;
    void WriteTdr(uint32_t value);
    void StartTransmission();
    void StartReception();
    void FinishReception();

    const RccModel& rcc_;
    BoardFaults* const& faults_;
    uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, presc_ = 0;
    bool overrun_ = false;
    bool transmission_complete_ = true;
    std::deque<uint32_t> rx_data_;  // RDR, or the receive FIFO
    uint32_t rdr_ = 0;              // what RDR gives once empty: the last byte read
    std::deque<uint32_t> tx_data_;  // TDR, or the transmit FIFO
    bool shifting_ = false;
    uint32_t shift_register_ = 0;
    uint64_t tx_generation_ = 0;

    std::deque<uint8_t> host_queue_;
    bool host_frame_on_wire_ = false;
    std::function<void(uint8_t)> sink_;
};

}  // namespace sim
