#include "models/cycle_counter.h"

#include <cstddef>

#include "platform/registers.h"
#include "wide_int.h"

namespace sim {

namespace {
constexpr uint32_t kCtrl = offsetof(DWT_Type, CTRL);
constexpr uint32_t kCyccnt = offsetof(DWT_Type, CYCCNT);
constexpr uint32_t kDemcr = offsetof(CoreDebug_Type, DEMCR);
// The Cortex-M4's DWT has four comparators.
constexpr uint32_t kCtrlReadOnly = 4U << DWT_CTRL_NUMCOMP_Pos;
}  // namespace

void DwtModel::Reset()
{
    ctrl_ = 0U;
    trace_enabled_ = false;
    base_count_ = 0U;
    base_time_ = Now();
    Changed();
}

DwtModel::Counting DwtModel::FreshState() const
{
    const bool counting =
        trace_enabled_ && (ctrl_ & DWT_CTRL_CYCCNTENA_Msk) != 0U && clock_hz_ != 0U;
    return Counting{counting, counting ? cycle_.shift : TickRate::kNoShift};
}

uint32_t DwtModel::OtherCountAt(Ticks now) const
{
    if (!State().counting) {
        return base_count_;
    }
    return static_cast<uint32_t>(base_count_ + cycle_.Steps(now - base_time_));
}

uint32_t DwtModel::Count() const
{
    return CountAt(Now());
}

void DwtModel::Rebase()
{
    // The count must be taken before base_time_ moves: from 100 at tick 0, with 8 ticks a cycle,
    // tick 80 gives 110, but with the time moved first it would stay 100.
    base_count_ = Count();
    base_time_ = Now();
}

uint32_t DwtModel::Read(uint32_t offset)
{
    if (offset == kCtrl) {
        return ctrl_ | kCtrlReadOnly;
    }
    return offset == kCyccnt ? Count() : 0U;
}

bool DwtModel::IsTimeSource(uint32_t offset) const
{
    return offset == kCyccnt;
}

void DwtModel::Write(uint32_t offset, uint32_t value)
{
    if (offset == kCtrl) {
        Rebase();
        ctrl_ = value & DWT_CTRL_CYCCNTENA_Msk;
        Changed();
    } else if (offset == kCyccnt) {
        base_count_ = value;
        base_time_ = Now();
    }
}

void DwtModel::SetProcessorClock(uint64_t hz)
{
    Rebase();
    clock_hz_ = hz;
    cycle_ = TickRate::Of(kTicksPerSecond, hz);
    Changed();
}

void DwtModel::SetTraceEnabled(bool enabled)
{
    Rebase();
    trace_enabled_ = enabled;
    Changed();
}

CoreDebugModel::CoreDebugModel(DwtModel& dwt) : StorageModel(sizeof(CoreDebug_Type)), dwt_(dwt) {}

void CoreDebugModel::Reset()
{
    StorageModel::Reset();
    dwt_.SetTraceEnabled(false);
}

void CoreDebugModel::Write(uint32_t offset, uint32_t value)
{
    StorageModel::Write(offset, value);
    if (offset == kDemcr) {
        dwt_.SetTraceEnabled((value & CoreDebug_DEMCR_TRCENA_Msk) != 0U);
    }
}

}  // namespace sim
