#include "report/report_values.h"

#include "oryx_types.h"

namespace {

constexpr int64_t kRpmX10UsPerMinute = 600000000;  // 60 s/min x 1000000 us/s x 10
constexpr int64_t kCountsPerMotorTurn = 16384;
constexpr int64_t kMdegPerOutputTurn = 360000;
constexpr int64_t kCountsPerOutputTurn = 131072;  // 16384 x gear 8
// One control step every 4 PWM periods: 4 x 4248 timer ticks at 85 MHz = 33984 cycles.
constexpr uint64_t kCyclesPerControl = 33984U;
constexpr uint64_t kCounterWrap = 1ULL << 32U;  // the cycle counter wraps every 25.3 s

}  // namespace

int32_t Report_RpmX10(int32_t net_counts, uint32_t duration_us)
{
    if (duration_us == 0U) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<int64_t>(net_counts) * kRpmX10UsPerMinute /
                                (static_cast<int64_t>(duration_us) * kCountsPerMotorTurn));
}

int32_t Report_OutputMdeg(int32_t motor_counts)
{
    return static_cast<int32_t>(static_cast<int64_t>(motor_counts) * kMdegPerOutputTurn /
                                kCountsPerOutputTurn);
}

uint32_t Report_StageDurationUs(const SweepStageStats_t* stage)
{
    if (stage->controls < 2U) {
        return 0U;
    }
    // An active stage may last up to 41 s, longer than one turn of the 32-bit cycle
    // counter: the number of control steps tells how many whole turns lie between the
    // two stamps.
    uint64_t elapsed =
        static_cast<uint32_t>(stage->last_control_cycle - stage->first_control_cycle);
    const uint64_t nominal = static_cast<uint64_t>(stage->controls - 1U) * kCyclesPerControl;
    while (elapsed + kCounterWrap / 2U < nominal) {
        elapsed += kCounterWrap;
    }
    return static_cast<uint32_t>(elapsed / CLOCK_CYCLES_PER_US);
}
