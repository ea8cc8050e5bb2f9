/*
 * Derives the counter from an anchor, a time and the value held then, instead of stepping it.
 * Reads compute the value from the cycles elapsed since the anchor. A change of control, reload
 * value, count or clock sets a new anchor, which also retires the pending expiry event and
 * schedules another if the counter runs. Expiries set the count flag and may call the request
 * callback.
 */
#include "models/systick.h"

#include <cstddef>
#include <utility>

#include "model_events.h"
#include "platform/registers.h"
#include "wide_int.h"

namespace sim {

namespace {
constexpr uint32_t kCtrl = offsetof(SysTick_Type, CTRL);
constexpr uint32_t kLoad = offsetof(SysTick_Type, LOAD);
constexpr uint32_t kVal = offsetof(SysTick_Type, VAL);
constexpr uint32_t kCtrlBits =
    SysTick_CTRL_ENABLE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_CLKSOURCE_Msk;
// Without CLKSOURCE the counter runs from the external reference, the processor clock / 8.
constexpr uint64_t kReferenceDivisor = 8U;
}  // namespace

SysTickModel::SysTickModel(std::function<void()> on_request) : on_request_(std::move(on_request)) {}

void SysTickModel::Reset()
{
    ctrl_ = 0U;
    load_ = 0U;
    count_flag_ = false;
    next_expiry_cycle_ = 0U;
    // Comes last because it looks at the cleared control bits: nothing is scheduled, and an event
    // still pending is made stale. The processor clock is kept across a reset.
    Anchor(0U);
}

bool SysTickModel::Counting() const
{
    return (ctrl_ & SysTick_CTRL_ENABLE_Msk) != 0U && processor_hz_ != 0U;
}

uint64_t SysTickModel::CyclesSinceAnchor() const
{
    const uint64_t hz = (ctrl_ & SysTick_CTRL_CLKSOURCE_Msk) != 0U
                            ? processor_hz_
                            : processor_hz_ / kReferenceDivisor;
    return MulDiv(Now() - anchor_time_, hz, kTicksPerSecond);
}

Ticks SysTickModel::TimeOfCycle(uint64_t cycle) const
{
    const uint64_t hz = (ctrl_ & SysTick_CTRL_CLKSOURCE_Msk) != 0U
                            ? processor_hz_
                            : processor_hz_ / kReferenceDivisor;
    // Rounds up, so that when the event fires the cycle has been reached; an earlier time could
    // still show the count before it.
    return anchor_time_ + MulDivUp(cycle, kTicksPerSecond, hz);
}

uint32_t SysTickModel::Value() const
{
    if (!Counting()) {
        return anchor_value_;
    }
    // From the anchor value down to 0, then LOAD, LOAD - 1, ... 0: a period of LOAD + 1.
    const uint64_t cycles = CyclesSinceAnchor();
    if (cycles <= anchor_value_) {
        return static_cast<uint32_t>(anchor_value_ - cycles);
    }
    if (load_ == 0U) {
        return 0U;
    }
    // The extra 1 is the clock that reloads. With an anchor value of 2 and LOAD 3, cycles 0 to 2
    // give 2, 1, 0; cycle 3 gives 3 and cycle 7 gives 3 again.
    const uint64_t since_reload = cycles - anchor_value_ - 1U;
    return static_cast<uint32_t>(load_ - since_reload % (static_cast<uint64_t>(load_) + 1U));
}

void SysTickModel::Anchor(uint32_t value)
{
    anchor_time_ = Now();
    anchor_value_ = value;
    ++generation_;
    ScheduleExpiry();
}

void SysTickModel::ScheduleExpiry()
{
    if (!Counting()) {
        return;
    }
    // Expiry is the count from 1 to 0; from 0 the counter first reloads. A LOAD of 0
    // stops it there.
    if (next_expiry_cycle_ == 0U) {
        // Zero means no expiry is chosen yet. From 2 the first is at cycle 2; from 0 with LOAD 3
        // it is at cycle 4, one clock to reload and three to count down.
        if (anchor_value_ != 0U) {
            next_expiry_cycle_ = anchor_value_;
        } else if (load_ != 0U) {
            next_expiry_cycle_ = static_cast<uint64_t>(load_) + 1U;
        } else {
            return;
        }
    }
    // Captured by value, so an event scheduled before a later Anchor() finds a different number
    // and does nothing.
    const uint64_t generation = generation_;
    ScheduleModelEvent(*this, TimeOfCycle(next_expiry_cycle_), [this, generation] {
        if (generation != generation_) {
            return;
        }
        count_flag_ = true;
        if (load_ == 0U) {
            next_expiry_cycle_ = 0U;
            anchor_time_ = Now();
            anchor_value_ = 0U;
        } else {
            // Moves on by a full period from the same anchor, so rounding to ticks does not add up
            // over many periods.
            next_expiry_cycle_ += static_cast<uint64_t>(load_) + 1U;
            ScheduleExpiry();
        }
        // Called after the state is updated, so a callback that touches the registers finds the
        // next expiry already in place.
        if ((ctrl_ & SysTick_CTRL_TICKINT_Msk) != 0U && on_request_) {
            on_request_();
        }
    });
}

uint32_t SysTickModel::Read(uint32_t offset)
{
    switch (offset) {
        case kCtrl: {
            // Reading CTRL clears COUNTFLAG.
            const uint32_t ctrl = ctrl_ | (count_flag_ ? SysTick_CTRL_COUNTFLAG_Msk : 0U);
            count_flag_ = false;
            return ctrl;
        }
        case kLoad:
            return load_;
        case kVal:
            return Value();
        default:
            return 0U;  // CALIB: no reference calibration value is given
    }
}

void SysTickModel::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
        case kCtrl: {
            // Taken before ctrl_ changes, since the elapsed cycles depend on the old enable and
            // clock source. The expiry is then zeroed so that Anchor() chooses a new one.
            const uint32_t current = Value();
            ctrl_ = value & kCtrlBits;
            next_expiry_cycle_ = 0U;
            Anchor(current);
            break;
        }
        case kLoad: {
            const uint32_t current = Value();
            load_ = value & SysTick_LOAD_RELOAD_Msk;
            next_expiry_cycle_ = 0U;
            // The running count goes on from its present value; the new LOAD matters from the next
            // reload.
            Anchor(current);
            break;
        }
        case kVal:
            // Any write clears the counter and COUNTFLAG; the next clock reloads it.
            count_flag_ = false;
            next_expiry_cycle_ = 0U;
            Anchor(0U);
            break;
        default:
            break;
    }
}

void SysTickModel::SetProcessorClock(uint64_t hz)
{
    // Read at the old rate before the switch. A rate of 0 freezes the count here, and a later
    // nonzero rate resumes from it.
    const uint32_t current = Value();
    processor_hz_ = hz;
    next_expiry_cycle_ = 0U;
    Anchor(current);
}

}  // namespace sim
