#include <gtest/gtest.h>

#include "platform/registers.h"
#include "sim/board.h"

namespace {

// A stalled processor makes its next register access late; the board's events go on
// meanwhile, and the access after that costs its usual few cycles.
TEST(ProcessorStallTest, DelaysTheNextAccessOnly)
{
    sim::ResetBoard();
    const sim::Ticks start = sim::Now();
    sim::Ticks event_ran_at = 0;
    sim::Schedule(start + sim::UsToTicks(30), [&] { event_ran_at = sim::Now(); });
    sim::StallProcessor(sim::UsToTicks(50));
    sim::StallProcessor(sim::UsToTicks(30));
    (void)static_cast<uint32_t>(GPIOB->IDR);
    const sim::Ticks after_stall = sim::Now();
    EXPECT_GE(after_stall - start, sim::UsToTicks(80));
    EXPECT_LT(after_stall - start, sim::UsToTicks(81));
    EXPECT_EQ(event_ran_at, start + sim::UsToTicks(30));
    (void)static_cast<uint32_t>(GPIOB->IDR);
    EXPECT_LT(sim::Now() - after_stall, sim::UsToTicks(1));
}

}  // namespace
