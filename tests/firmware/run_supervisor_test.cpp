// Control_Run on the simulated board: the refusals before any sampling starts, in
// their order, each ending with the power stage all off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/clock.h"
#include "board/gpio.h"
#include "board/interrupts.h"
#include "control/run_supervisor.h"
#include "fresh_board.h"
#include "platform/hal.h"
#include "power/current_protection.h"
#include "power/power_stage.h"
#include "power_up_handles.h"
#include "sim/board.h"
#include "vector/enc14.h"

namespace {

class RunSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshBoard(&SysTick_Handler);
        ClearPeripheralHandles();
        ASSERT_EQ(HAL_Init(), HAL_OK);
        clock_test_status = 0U;
        MX_GPIO_Init();
        MX_SPI1_Init();
        MX_TIM1_Init();  // also puts PB12 in its break-input mode
        PowerStage_AllOff();
        current_offset = CurrentRaw_t{2048U, 2050U, 2046U};
        current_offset_valid = 1U;
        std::memset(&stats_, 0x5A, sizeof(stats_));
    }
    void TearDown() override
    {
        current_offset = CurrentRaw_t{0U, 0U, 0U};
        current_offset_valid = 0U;
        sim::SetInputLevel(1U, 12U, true);
    }

    static void ClockUp()
    {
        SystemClock_Config();
        ASSERT_EQ(ClockReadyForPoweredTest(), 1U);
    }

    // The power stage is all off: main output and channels disabled, counter
    // stopped, the six gate pins plain outputs driven low.
    static void ExpectAllOff()
    {
        EXPECT_EQ(TIM1->BDTR & TIM_BDTR_MOE, 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        EXPECT_EQ(TIM1->CR1 & TIM_CR1_CEN, 0U);
        for (const unsigned pin : {8U, 9U, 10U}) {
            EXPECT_EQ(sim::Pin(0U, pin).mode, sim::PinMode::kOutput) << "PA" << pin;
            EXPECT_FALSE(sim::Pin(0U, pin).output_high) << "PA" << pin;
        }
        for (const unsigned pin : {13U, 14U, 15U}) {
            EXPECT_EQ(sim::Pin(1U, pin).mode, sim::PinMode::kOutput) << "PB" << pin;
            EXPECT_FALSE(sim::Pin(1U, pin).output_high) << "PB" << pin;
        }
    }

    // A run refused before its first angle reading: the whole record rewritten, the
    // stages never set up, no time measured.
    void ExpectRefusedBeforeTheStart(ControlMode_t mode, const char* reason, uint32_t flags)
    {
        EXPECT_STREQ(stats_.reason, reason);
        EXPECT_EQ(stats_.fault_flags, flags) << reason;
        EXPECT_EQ(stats_.control_mode, mode) << reason;
        EXPECT_EQ(stats_.duration_us, 0U) << reason;
        EXPECT_EQ(stats_.adc_samples, 0U) << reason;
        EXPECT_EQ(stats_.raw_start, 0U) << reason;
        EXPECT_EQ(stats_.final_error_counts, 0) << reason;
        for (const SweepStageStats_t& stage : stats_.stage) {
            EXPECT_EQ(stage.name, nullptr) << reason;
            EXPECT_EQ(stage.target_controls, 0U) << reason;
        }
    }

    SweepRunStats_t stats_;
};

TEST_F(RunSupervisorTest, ANullRecordTouchesNothing)
{
    sim::StartAccessLog();
    EXPECT_EQ(Control_Run(CONTROL_MODE_POSITION, 1, 30, nullptr), HAL_ERROR);
    EXPECT_TRUE(sim::StopAccessLog().empty());
}

TEST_F(RunSupervisorTest, BadArgumentsAreRefusedAndStillEndAllOff)
{
    ClockUp();
    const struct {
        ControlMode_t mode;
        int8_t direction;
        int32_t value;
        const char* reason;
    } cases[] = {
        {CONTROL_MODE_POSITION, 0, 30, "BAD_DIRECTION"},
        {7U, 2, 30, "BAD_DIRECTION"},  // the direction is tested first
        {CONTROL_MODE_SPEED, -2, 30, "BAD_DIRECTION"},
        {CONTROL_MODE_NONE, 1, 30, "BAD_MODE"},
        {3U, -1, 30, "BAD_MODE"},
        {CONTROL_MODE_POSITION, 1, 0, "BAD_POSITION_STEP"},
        {CONTROL_MODE_POSITION, -1, 361, "BAD_POSITION_STEP"},
        {CONTROL_MODE_SPEED, 1, 0, "BAD_OUTPUT_SPEED"},
        {CONTROL_MODE_SPEED, -1, 76, "BAD_OUTPUT_SPEED"},
        {CONTROL_MODE_SPEED, 1, -5, "BAD_OUTPUT_SPEED"},
    };
    for (const auto& c : cases) {
        std::memset(&stats_, 0x5A, sizeof(stats_));
        // Leave the stage driven, as a fault elsewhere might: the refusal switches it off.
        TIM1->CCER = 0x555U;
        TIM1->BDTR |= TIM_BDTR_MOE;
        EXPECT_EQ(Control_Run(c.mode, c.direction, c.value, &stats_), HAL_ERROR) << c.reason;
        ExpectRefusedBeforeTheStart(c.mode, c.reason, 0U);
        ExpectAllOff();
    }
}

// Clock, zero calibration, over-current line, angle reading: the first that fails
// names the refusal.
TEST_F(RunSupervisorTest, InterlocksAreTestedInOrder)
{
    current_offset_valid = 0U;
    sim::SetInputLevel(1U, 12U, false);
    EXPECT_EQ(Control_Run(CONTROL_MODE_POSITION, -1, 90, &stats_), HAL_ERROR);
    ExpectRefusedBeforeTheStart(CONTROL_MODE_POSITION, "CLOCK", 0U);
    EXPECT_EQ(stats_.target_position_counts, -32768);  // the set-up ran before the interlocks

    ClockUp();
    EXPECT_EQ(Control_Run(CONTROL_MODE_SPEED, -1, 50, &stats_), HAL_ERROR);
    ExpectRefusedBeforeTheStart(CONTROL_MODE_SPEED, "NO_ZERO", 0U);
    EXPECT_EQ(stats_.target_output_rpm, -50);

    current_offset_valid = 1U;
    TestFaults().spi_error = true;
    EXPECT_EQ(Control_Run(CONTROL_MODE_SPEED, 1, 20, &stats_), HAL_ERROR);
    ExpectRefusedBeforeTheStart(CONTROL_MODE_SPEED, "PB12_LOW", TEST_FAULT_PB12_LOW);
    ExpectAllOff();

    sim::SetInputLevel(1U, 12U, true);
    EXPECT_EQ(Control_Run(CONTROL_MODE_POSITION, 1, 360, &stats_), HAL_ERROR);
    ExpectRefusedBeforeTheStart(CONTROL_MODE_POSITION, "SPI_START", TEST_FAULT_SPI);
    EXPECT_EQ(stats_.spi_errors, 1U);
    ExpectAllOff();
}

}  // namespace
