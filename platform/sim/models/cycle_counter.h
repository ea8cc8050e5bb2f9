// The DWT cycle counter and CoreDebug's DEMCR that powers it: CYCCNT counts processor
// cycles of virtual time while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA are set.
#pragma once

#include <cstdint>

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

    // The count goes on from its present value at a new rate or state.
    void SetProcessorClock(uint64_t hz);
    void SetTraceEnabled(bool enabled);
    // CYCCNT at `now`: the program reads it at every pass of a time-out loop.
    uint32_t CountAt(Ticks now) const
    {
        if (!counting_) {
            return base_count_;
        }
        return static_cast<uint32_t>(base_count_ + cycle_.Steps(now - base_time_));
    }

private:
    // Kept as the enables and the clock change: the count is read far more often.
    void UpdateCounting()
    {
        counting_ = trace_enabled_ && (ctrl_ & DWT_CTRL_CYCCNTENA_Msk) != 0U && clock_hz_ != 0U;
    }
    uint32_t Count() const;
    void Rebase();

    uint32_t ctrl_ = 0;
    bool trace_enabled_ = false;
    uint64_t clock_hz_ = 0;
    TickRate cycle_ = TickRate::Of(kTicksPerSecond, 0U);  // ticks per processor cycle
    uint32_t base_count_ = 0;
    Ticks base_time_ = 0;
    bool counting_ = false;
};

class CoreDebugModel : public StorageModel {
public:
    explicit CoreDebugModel(DwtModel& dwt);
    void Reset() override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    DwtModel& dwt_;
};

}  // namespace sim
