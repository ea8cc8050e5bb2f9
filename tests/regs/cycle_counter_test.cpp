// The DWT cycle counter against virtual time.
#include "board_fixture.h"

namespace {

using CycleCounterTest = BoardTest;

// Checks the cycle counter against virtual time at both clocks and across its 32-bit wrap. The
// helper sets TRCENA first, because the counter does not run without it, then zeroes the count and
// starts it; a test calls it before relying on differences.
void EnableCycleCounter()
{
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA_Msk;
    DWT->CYCCNT = 0U;
    DWT->CTRL |= DWT_CTRL_CYCCNTENA_Msk;
}

TEST_F(CycleCounterTest, CountsNothingUntilTraceAndTheCounterAreEnabled)
{
    DWT->CTRL |= DWT_CTRL_CYCCNTENA_Msk;  // without TRCENA the DWT is not powered
    HAL_Delay(1);
    EXPECT_EQ(DWT->CYCCNT, 0U);
    CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA_Msk;
    HAL_Delay(1);
    EXPECT_GT(DWT->CYCCNT, 16000U);
}

TEST_F(CycleCounterTest, CountsProcessorCyclesAtEitherClock)
{
    EnableCycleCounter();
    sim::Ticks start = sim::Now();
    uint32_t counted = DWT->CYCCNT;
    HAL_Delay(3);
    EXPECT_EQ(DWT->CYCCNT - counted, (sim::Now() - start) / sim::TicksPerCycle(16'000'000U))
        << "16 MHz: 85 ticks a cycle";

    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    start = sim::Now();
    counted = DWT->CYCCNT;
    HAL_Delay(3);
    // Both figures describe one time base: 16 MHz x 85 = 170 MHz x 8 = 1360 million ticks a
    // second.
    EXPECT_EQ(DWT->CYCCNT - counted, (sim::Now() - start) / 8U) << "170 MHz: 8 ticks a cycle";
}

TEST_F(CycleCounterTest, WritableAndWrapsAt32Bits)
{
    EnableCycleCounter();
    DWT->CYCCNT = 0xFFFFFF00U;
    HAL_Delay(1);
    const uint32_t after = DWT->CYCCNT;
    EXPECT_LT(after, 0x00010000U) << "wrapped";
    // The count started 256 below the wrap, so this difference equals after + 256.
    EXPECT_GT(after - 0xFFFFFF00U, 16000U) << "unsigned differences stay right";
}

}  // namespace
