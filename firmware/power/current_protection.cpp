#include "power/current_protection.h"

#include <cstdint>

CurrentRaw_t current_offset = {0U, 0U, 0U};
uint8_t current_offset_valid = 0U;

namespace {

constexpr uint8_t kCounterMax = UINT8_MAX;

// One phase: a hard trip leaves the counter alone, the normal band counts, anything
// below resets it. The counter stops at 255 instead of wrapping to 0, so a caller
// that keeps sampling through a long over-current keeps getting the bit.
uint32_t PhaseFault(uint16_t reading, uint16_t zero, uint8_t* counter, uint32_t bit)
{
    const int32_t magnitude = AbsI32(static_cast<int32_t>(reading) - static_cast<int32_t>(zero));
    if (magnitude >= TEST_ADC_HARD_DELTA) {
        return bit;
    }
    if (magnitude >= TEST_ADC_NORMAL_DELTA) {
        if (*counter < kCounterMax) {
            ++*counter;
        }
        return (*counter >= TEST_ADC_NORMAL_CONSECUTIVE) ? bit : 0U;
    }
    *counter = 0U;
    return 0U;
}

}  // namespace

int32_t AbsI32(int32_t value)
{
    if (value >= 0) {
        return value;
    }
    return (value == INT32_MIN) ? INT32_MAX : -value;
}

uint32_t CurrentFaults(const CurrentRaw_t* raw, uint8_t* over_u, uint8_t* over_v, uint8_t* over_w)
{
    uint32_t faults = 0U;
    faults |= PhaseFault(raw->u, current_offset.u, over_u, TEST_FAULT_ADC_U);
    faults |= PhaseFault(raw->v, current_offset.v, over_v, TEST_FAULT_ADC_V);
    faults |= PhaseFault(raw->w, current_offset.w, over_w, TEST_FAULT_ADC_W);
    return faults;
}
