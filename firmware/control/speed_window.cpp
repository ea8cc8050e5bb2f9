/*
 * Keeps a running sum of the latest angle changes, so speed and over-speed are read without
 * rescanning the ring. Slots fill in order, then the oldest is replaced; both readings stay 0
 * until the window is full.
 */
#include "control/speed_window.h"

#include "vector/angle.h"

namespace {

// 60 s per minute x 10 (the x10 scale) x 1000000 us per s.
constexpr int64_t kRpmX10Numerator = 600000000;

}  // namespace

void SpeedWindow_Clear(SpeedWindow_t* window)
{
    *window = SpeedWindow_t{};
}

void SpeedWindow_Add(SpeedWindow_t* window, int32_t raw_delta)
{
    if (window->count < SPEED_WINDOW_SAMPLES) {
        window->ring[window->count] = static_cast<int16_t>(raw_delta);
        ++window->count;
        window->sum += raw_delta;
        return;
    }
    // The oldest entry must leave the sum before its slot is overwritten, or sum and ring would
    // disagree from then on.
    window->sum -= window->ring[window->index];
    window->ring[window->index] = static_cast<int16_t>(raw_delta);
    window->sum += raw_delta;
    ++window->index;
    if (window->index >= SPEED_WINDOW_SAMPLES) {
        window->index = 0U;
    }
}

uint8_t SpeedWindow_Full(const SpeedWindow_t* window)
{
    return (window->count >= SPEED_WINDOW_SAMPLES) ? 1U : 0U;
}

uint8_t SpeedWindow_OverSpeed(const SpeedWindow_t* window)
{
    if (SpeedWindow_Full(window) == 0U) {
        return 0U;
    }
    const int32_t magnitude = (window->sum < 0) ? -window->sum : window->sum;
    return (magnitude >= SPEED_HARD_LIMIT_COUNTS) ? 1U : 0U;
}

int32_t SpeedWindow_MeasuredRpmX10(const SpeedWindow_t* window)
{
    if (SpeedWindow_Full(window) == 0U) {
        return 0;
    }
    // A sum of -1910 gives 7010. The product, about 1.1e12, needs the 64-bit operands.
    return static_cast<int32_t>(static_cast<int64_t>(window->sum) * (-kRpmX10Numerator) /
                                (static_cast<int64_t>(VECTOR_ENC14_COUNTS) * SPEED_WINDOW_US));
}
