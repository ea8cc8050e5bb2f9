// The wait for one injected sequence gives up 10 ms after it began, within a pass of
// its loop, at the 170 MHz of the PLL and at the 16 MHz left by a crystal that never
// starts; a sample that comes keeps being waited for in a few passes.
#include "capture_enc14_board.h"

namespace {

// 10 ms, and what the loop's last pass may add on the chip (two reads and a compare:
// well under 1 us at either clock).
constexpr sim::Ticks kReadTimeOut = sim::MsToTicks(10);
constexpr sim::Ticks kOnePass = sim::UsToTicks(1);

class ReadTimeOutTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        StartFreshBoard(&SysTick_Handler);
        TestFaults().hse_fail = !GetParam();
        ASSERT_EQ(Board_BringUp(), BRINGUP_OK);
        ASSERT_EQ(SystemCoreClock, GetParam() ? 170'000'000U : 16'000'000U);
        sim::SetPlant(&plant_);
    }
    void TearDown() override
    {
        sim::SetPlant(nullptr);
        TestFaults() = sim::BoardFaults{};
    }

    ScriptedPlant plant_;
};

TEST_P(ReadTimeOutTest, AStalledReadGivesUpTenMillisecondsAfterItBeganAlsoAcrossTheWrap)
{
    TestFaults().adc_stall = true;
    for (const uint32_t start : {1000U, 0xFFFFFFFFU - 5000U}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
        DWT->CYCCNT = start;
        const sim::Ticks before = sim::Now();
        CurrentRaw_t raw{1U, 2U, 3U};
        ASSERT_EQ(SyncAdc_Read(&raw), HAL_TIMEOUT);
        const sim::Ticks waited = sim::Now() - before;
        EXPECT_GE(waited, kReadTimeOut);
        EXPECT_LE(waited, kReadTimeOut + kOnePass);
        EXPECT_EQ(raw.u, 1U) << "untouched";
        EXPECT_EQ(raw.w, 3U);
        SyncEngine_Stop();
    }
}

TEST_P(ReadTimeOutTest, ASampleThatComesIsWaitedForInAFewPasses)
{
    // Up to a PWM period: 50 us at 170 MHz, 531 us at 16 MHz.
    ASSERT_EQ(SyncEngine_Start(0U), HAL_OK);
    for (int sample = 0; sample < 20; ++sample) {
        const uint64_t accesses = sim::BusAccesses();
        CurrentRaw_t raw{};
        ASSERT_EQ(SyncAdc_Read(&raw), HAL_OK) << sample;
        EXPECT_LT(sim::BusAccesses() - accesses, 40U) << sample;
    }
    ASSERT_EQ(plant_.sample_times.size(), 20U);
    const sim::Ticks period = (plant_.sample_times[19] - plant_.sample_times[0]) / 19U;
    EXPECT_NEAR(static_cast<double>(period) / sim::kTicksPerUs, GetParam() ? 49.98 : 531.0, 0.1);
    SyncEngine_Stop();
}

INSTANTIATE_TEST_SUITE_P(Clocks, ReadTimeOutTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "At170MHz" : "At16MHz";
                         });

}  // namespace
