// SysTick: the 24-bit down-counter at the processor clock (or a eighth of it), reloaded
// from LOAD, COUNTFLAG, and the interrupt request at each count from 1 to 0. The counter
// is computed from virtual time; the model schedules an event for each expiry.
#pragma once

#include <cstdint>
#include <functional>

#include "model.h"
#include "sim/board.h"

namespace sim {

class SysTickModel : public Model {
public:
    // `on_request` is called at every expiry while TICKINT is set.
    explicit SysTickModel(std::function<void()> on_request);

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    void SetProcessorClock(uint64_t hz);

private:
    bool Counting() const;
    uint64_t CyclesSinceAnchor() const;
    uint32_t Value() const;
    // Restarts the count from `value` now, with the present LOAD, control and clock.
    void Anchor(uint32_t value);
    void ScheduleExpiry();
    Ticks TimeOfCycle(uint64_t cycle) const;

    std::function<void()> on_request_;
    uint32_t ctrl_ = 0;  // ENABLE, TICKINT, CLKSOURCE
    uint32_t load_ = 0;
    bool count_flag_ = false;
    uint64_t processor_hz_ = 0;
    Ticks anchor_time_ = 0;
    uint32_t anchor_value_ = 0;
    uint64_t next_expiry_cycle_ = 0;  // counted from the anchor
    uint64_t generation_ = 0;
};

}  // namespace sim
