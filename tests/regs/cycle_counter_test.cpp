// The DWT cycle counter against virtual time.
#include "board_fixture.h"

namespace {

using CycleCounterTest = BoardTest;

// Back from 170 MHz to the HSI16 (the wait states may stay).
void SwitchToHsi16()
{
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_SYSCLK;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
    ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_4), HAL_OK);
}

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

TEST_F(CycleCounterTest, StopsAndRestartsAtEitherClockAndAcrossAClockChange)
{
    // Stopped by its own enable or by the trace's, it holds its count while time and the
    // clock move on; restarted, it counts on from there at the clock then in use.
    struct Stop {
        const char* by;
        void (*stop)();
        void (*start)();
    };
    const Stop stops[] = {
        {"CYCCNTENA", [] { DWT->CTRL &= ~DWT_CTRL_CYCCNTENA_Msk; },
         [] { DWT->CTRL |= DWT_CTRL_CYCCNTENA_Msk; }},
        {"TRCENA", [] { CoreDebug->DEMCR &= ~CoreDebug_DEMCR_TRCENA_Msk; },
         [] { CoreDebug->DEMCR |= CoreDebug_DEMCR_TRCENA_Msk; }},
    };
    // The clock it stops at and the one it restarts at: false the 16 MHz HSI, true 170 MHz.
    const bool clocks[][2] = {{false, false}, {true, true}, {false, true}, {true, false}};
    for (const Stop& stop : stops) {
        for (const auto& clock : clocks) {
            SCOPED_TRACE(::testing::Message() << stop.by << (clock[0] ? " 170" : " 16") << " MHz to"
                                              << (clock[1] ? " 170" : " 16") << " MHz");
            StartFreshBoard(&CountTick);
            ASSERT_EQ(HAL_Init(), HAL_OK);
            if (clock[0]) {
                ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
            }
            EnableCycleCounter();
            HAL_Delay(2);
            stop.stop();
            const uint32_t held = DWT->CYCCNT;
            HAL_Delay(2);
            if (clock[1] && !clock[0]) {
                ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
            } else if (clock[0] && !clock[1]) {
                ASSERT_NO_FATAL_FAILURE(SwitchToHsi16());
            }
            EXPECT_EQ(DWT->CYCCNT, held) << "stopped";
            stop.start();
            const sim::Ticks start = sim::Now();
            const uint32_t counted = DWT->CYCCNT;
            HAL_Delay(2);
            const uint32_t cycles = DWT->CYCCNT - counted;
            const sim::Ticks per_cycle = sim::TicksPerCycle(clock[1] ? 170'000'000U : 16'000'000U);
            EXPECT_NEAR(static_cast<double>(cycles),
                        static_cast<double>((sim::Now() - start) / per_cycle), 4.0);
        }
    }
}

TEST_F(CycleCounterTest, CountsOnAtTheNewRateAcrossAClockChange)
{
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "16 to 170 MHz" : "170 to 16 MHz");
        StartFreshBoard(&CountTick);
        ASSERT_EQ(HAL_Init(), HAL_OK);
        if (!up) {
            ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        }
        EnableCycleCounter();
        HAL_Delay(1);
        if (up) {
            ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        } else {
            ASSERT_NO_FATAL_FAILURE(SwitchToHsi16());
        }
        const sim::Ticks start = sim::Now();
        const uint32_t counted = DWT->CYCCNT;
        HAL_Delay(2);
        const sim::Ticks per_cycle = sim::TicksPerCycle(up ? 170'000'000U : 16'000'000U);
        EXPECT_NEAR(static_cast<double>(DWT->CYCCNT - counted),
                    static_cast<double>((sim::Now() - start) / per_cycle), 4.0);
    }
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
