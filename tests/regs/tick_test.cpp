// The 1 ms tick on the SysTick model: its period at both clocks, masking, no re-entry,
// HAL_Delay, and the priorities HAL_Init and the NVIC operations set.
#include "board_fixture.h"

namespace {

using TickTest = BoardTest;

// Waits `ms` of virtual time by polling a status register, as a masked program would.
void PollFor(sim::Ticks ticks)
{
    const sim::Ticks until = sim::Now() + ticks;
    while (sim::Now() < until) {
        (void)static_cast<uint32_t>(RCC->CR);
    }
}

class TickPeriodTest : public BoardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TickPeriodTest, TicksEveryMillisecond)
{
    if (GetParam()) {
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    }
    TickTimes().clear();
    const uint32_t start = HAL_GetTick();
    HAL_Delay(5);
    ASSERT_GE(TickTimes().size(), 3U);
    for (std::size_t i = 1; i < TickTimes().size(); ++i) {
        EXPECT_EQ(TickTimes()[i] - TickTimes()[i - 1], sim::MsToTicks(1));
    }
    EXPECT_EQ(HAL_GetTick() - start, TickTimes().size());
}

INSTANTIATE_TEST_SUITE_P(At16And170MHz, TickPeriodTest, ::testing::Values(false, true));

TEST_F(TickTest, DelayWaitsOneTickMoreThanAskedInAFewPassesPerTick)
{
    const sim::Ticks start = sim::Now();
    const uint64_t accesses = sim::BusAccesses();
    HAL_Delay(10);
    const sim::Ticks waited = sim::Now() - start;
    EXPECT_GE(waited, sim::MsToTicks(10));
    EXPECT_LE(waited, sim::MsToTicks(11));
    EXPECT_LT(sim::BusAccesses() - accesses, 150U) << "about 5700 at a pass per access";
}

TEST_F(TickTest, MaskedTickStaysPendingAndIsTakenOnceWhenUnmasked)
{
    const uint32_t before = HAL_GetTick();
    __disable_irq();
    PollFor(sim::MsToTicks(5));
    EXPECT_EQ(HAL_GetTick(), before);
    const sim::Ticks unmasked_at = sim::Now();
    __enable_irq();
    EXPECT_EQ(HAL_GetTick(), before + 1U) << "the expiries collapse into one request";
    EXPECT_EQ(TickTimes().back(), unmasked_at);
}

int g_depth = 0;
int g_max_depth = 0;
int g_calls = 0;

void SlowHandler()
{
    ++g_depth;
    ++g_calls;
    g_max_depth = std::max(g_max_depth, g_depth);
    if (g_calls == 1) {
        PollFor(sim::MsToTicks(3));  // longer than a tick period
    }
    HAL_IncTick();
    --g_depth;
}

TEST_F(TickTest, HandlerIsNeverReenteredAndItsPendingTickFollowsAtOnce)
{
    g_depth = g_max_depth = g_calls = 0;
    sim::SetSysTickHandler(&SlowHandler);
    PollFor(sim::MsToTicks(1) + sim::UsToTicks(10));
    sim::SetSysTickHandler(&CountTick);
    EXPECT_EQ(g_max_depth, 1);
    // The slow call, then at once the one request its 3 ms left pending.
    EXPECT_GE(g_calls, 2);
}

TEST_F(TickTest, InitGroupsAllPriorityBitsAsPreemptionAndGivesTheTickTheLowest)
{
    EXPECT_EQ((SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos,
              NVIC_PRIORITYGROUP_4);
    EXPECT_EQ(SCB->SHPR[2] >> 24U, 0xF0U) << "priority 15 in the four implemented bits";

    HAL_NVIC_SetPriority(ADC1_2_IRQn, 5U, 0U);
    HAL_NVIC_EnableIRQ(ADC1_2_IRQn);
    EXPECT_EQ((NVIC->IPR[4] >> 16U) & 0xFFU, 0x50U);
    EXPECT_EQ(NVIC->ISER[0], 1U << 18U);
    HAL_NVIC_DisableIRQ(ADC1_2_IRQn);
    EXPECT_EQ(NVIC->ISER[0], 0U);
}

}  // namespace
