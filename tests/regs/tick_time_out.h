// A driver's time-out on the tick ends where the chip's does: at the first tick that
// makes the time waited exceed the time-out, within a pass of the wait's loop, however
// long the time-out. For the tests of the board fixture (its SysTick handler records
// the ticks' times).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "board_fixture.h"

// What a wait's last pass may add after the tick that ends it, on the chip: a few
// reads, well under 1 us at 16 MHz.
constexpr sim::Ticks kTimeOutLastPass = sim::UsToTicks(1);

// Runs `wait` (a driver's call, the fault that stops it injected) and checks that it
// returned HAL_TIMEOUT at the tick that made the time waited exceed `timeout_ms`:
// timeout_ms + 1 ticks after its start, within a pass of that tick.
template <class Wait>
void ExpectTimeOutEndsAtItsTick(uint32_t timeout_ms, Wait wait)
{
    const sim::Ticks start = sim::Now();
    const size_t ticks_before = TickTimes().size();
    const uint32_t tick_before = HAL_GetTick();
    EXPECT_EQ(wait(), HAL_TIMEOUT);
    const sim::Ticks end = sim::Now();
    ASSERT_GT(TickTimes().size(), ticks_before);
    EXPECT_EQ(HAL_GetTick() - tick_before, timeout_ms + 1U);
    EXPECT_GT(end - start, sim::MsToTicks(timeout_ms));
    EXPECT_LE(end - start, sim::MsToTicks(timeout_ms + 1U) + kTimeOutLastPass);
    EXPECT_LE(end - TickTimes().back(), kTimeOutLastPass) << "past the tick that ended it";
}
