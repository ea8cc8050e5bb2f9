// A peripheral model owns the meaning of the accesses to one register block; the bus
// hands it each access with the register's offset in the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

// What a write to a block reaches beyond the block itself. The bus looks at it again after
// each such write, which therefore never takes the short way.
enum class WriteReach : uint8_t {
    kBlock,         // nothing beyond the block
    kClocks,        // the clocks and every block's clock enable (RCC)
    kCycleCounter,  // how the cycle counter is read (DWT, CoreDebug)
    kSupply,        // the supply and flash rules that hold against the clock (PWR, FLASH)
};

class Model {
public:
    virtual ~Model() = default;
    virtual void Reset() = 0;
    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;
    // Byte accesses: by default the byte lane of the word, and a write of the word with
    // that lane replaced.
    virtual uint8_t Read8(uint32_t offset);
    virtual void Write8(uint32_t offset, uint8_t value);
    // Status registers a program polls while it waits. Reading them has no side effect,
    // so the bus may read again after letting time jump to the next event.
    virtual bool IsPollable(uint32_t offset) const;
    // Registers that give the time (the cycle counter): a program reading them between
    // two polls waits with a time-out.
    virtual bool IsTimeSource(uint32_t offset) const;
    // False while the block's bus clock is off: its writes are lost, its reads give 0.
    virtual bool IsClocked() const;
    virtual WriteReach ReachOfWrites() const { return WriteReach::kBlock; }
    // True while an event of the model is scheduled: a poll may then see a change by
    // letting time jump to the next event.
    virtual bool HasPendingEvents() const { return pending_events_ != 0U; }

    // Kept by ScheduleModelEvent and the board's reset.
    void EventScheduled() { ++pending_events_; }
    void EventDone() { --pending_events_; }
    void EventsDropped() { pending_events_ = 0U; }

private:
    uint64_t pending_events_ = 0U;
};

// Registers that keep what is written to their writable bits and give it back.
class StorageModel : public Model {
public:
    explicit StorageModel(std::size_t block_bytes);
    void SetResetValue(uint32_t offset, uint32_t value);
    void SetWritableBits(uint32_t offset, uint32_t mask);
    void SetClockGate(std::function<bool()> clocked);
    void SetWriteReach(WriteReach reach) { reach_ = reach; }

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsClocked() const override;
    WriteReach ReachOfWrites() const override { return reach_; }
    // The register's contents, without an access.
    uint32_t Peek(uint32_t offset) const { return words_[offset / 4U]; }
    // The words themselves: they stay where they are for the model's life.
    const uint32_t* StoredWords() const { return words_.data(); }

protected:
    uint32_t& Word(uint32_t offset) { return words_[offset / 4U]; }
    uint32_t Word(uint32_t offset) const { return words_[offset / 4U]; }

private:
    std::vector<uint32_t> words_;
    std::vector<uint32_t> reset_;
    std::vector<uint32_t> writable_;
    std::function<bool()> clocked_;
    WriteReach reach_ = WriteReach::kBlock;
};

}  // namespace sim
