#include <gtest/gtest.h>

#include "fresh_board.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace {

// A stalled processor makes its next register access late; the board's events go on
// meanwhile, and the access after that costs its usual few cycles.
TEST(ProcessorStallTest, DelaysTheNextAccessOnly)
{
    StartFreshBoard();
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOBEN;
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

// A stall after reads of one register: each of the next reads of it is followed by the
// stall, reads of other registers are not, and the count runs out.
TEST(ProcessorStallTest, FollowsTheNextReadsOfOneRegister)
{
    StartFreshBoard();
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOBEN;
    sim::StallProcessorAfterReads(&GPIOB->IDR, sim::UsToTicks(40), 2U);
    const auto access_time = [](auto& reg) {
        const sim::Ticks before = sim::Now();
        (void)static_cast<uint32_t>(reg);
        return sim::Now() - before;
    };
    EXPECT_LT(access_time(GPIOB->ODR), sim::UsToTicks(1));
    EXPECT_LT(access_time(GPIOB->IDR), sim::UsToTicks(1));  // the stall follows the read
    EXPECT_GE(access_time(GPIOB->ODR), sim::UsToTicks(40));
    EXPECT_LT(access_time(GPIOB->IDR), sim::UsToTicks(1));
    EXPECT_GE(access_time(GPIOB->ODR), sim::UsToTicks(40));
    EXPECT_LT(access_time(GPIOB->IDR), sim::UsToTicks(1));
    EXPECT_LT(access_time(GPIOB->ODR), sim::UsToTicks(1));  // two reads only
}

}  // namespace
