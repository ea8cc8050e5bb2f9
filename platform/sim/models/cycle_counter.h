// The DWT cycle counter and CoreDebug's DEMCR that powers it: CYCCNT counts processor
// cycles of virtual time while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA are set.
#pragma once

#include <cstdint>

#include "kept.h"
#include "model.h"
#include "platform/registers.h"
#include "sim/board.h"
#include "wide_int.h"

namespace sim {

class DwtModel : public Model {
public:
    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsTimeSource(uint32_t offset) const override;
    WriteReach ReachOfWrites() const override { return WriteReach::kCycleCounter; }

    // The count goes on from its present value at a new rate or state.
    void SetProcessorClock(uint64_t hz);
    void SetTraceEnabled(bool enabled);
    // CYCCNT at `now`: the program reads it at every pass of a time-out loop. The common
    // case, counting with a cycle of a power-of-two number of ticks (170 MHz: 8), is a
    // shift; the others are apart, so this way keeps no registers.
    uint32_t CountAt(Ticks now) const
    {
        return CountsByShift() ? CountByShift(now) : OtherCountAt(now);
    }

    // Whether the count is a shift of the time (counting, a cycle of a power-of-two number
    // of ticks), and that count: the board reads it so while it is.
    bool CountsByShift() const { return State().shift != TickRate::kNoShift; }
    uint32_t CountByShift(Ticks now) const
    {
        return static_cast<uint32_t>(base_count_ + ((now - base_time_) >> State().shift));
    }

private:
    [[gnu::noinline]] uint32_t OtherCountAt(Ticks now) const;
    // Whether it counts, and the shift of the time that gives the count: kept, since the
    // count is read far more often than the enables and the clock change. A write of
    // CTRL, DEMCR's TRCENA, a new processor clock and a reset build it again (Changed),
    // so that the count's read looks at it in place.
    struct Counting {
        bool counting = false;
        unsigned shift = TickRate::kNoShift;
        bool operator==(const Counting&) const = default;
    };
    Counting FreshState() const;
    const Counting& State() const
    {
        return state_.Checked([this] { return FreshState(); });
    }
    // Every change of the state's inputs comes here: it builds the kept state again.
    void Changed() { state_.Keep(FreshState()); }
    uint32_t Count() const;
    void Rebase();

    uint32_t ctrl_ = 0;
    bool trace_enabled_ = false;
    uint64_t clock_hz_ = 0;
    TickRate cycle_ = TickRate::Of(kTicksPerSecond, 0U);  // ticks per processor cycle
    uint32_t base_count_ = 0;
    Ticks base_time_ = 0;
    Kept<Counting> state_{"DWT counting state"};
};

class CoreDebugModel : public StorageModel {
public:
    explicit CoreDebugModel(DwtModel& dwt);
    void Reset() override;
    void Write(uint32_t offset, uint32_t value) override;
    WriteReach ReachOfWrites() const override { return WriteReach::kCycleCounter; }

private:
    DwtModel& dwt_;
};

}  // namespace sim
