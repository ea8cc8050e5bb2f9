// The console's time rules at their exact boundaries, on the simulated board with the
// tick under the test's control: the arm window, the arm time-out, the auto-commit and
// the entry time-out, also across the tick's wrap at 2^32.
#include <gtest/gtest.h>

#include <string>

#include "board/clock.h"
#include "board/gpio.h"
#include "board/usart.h"
#include "console/interpreter.h"
#include "console_bytes.h"
#include "fresh_board.h"
#include "power/power_stage.h"
#include "power_up_handles.h"
#include "sim/board.h"
#include "stdout_capture.h"

namespace {

bool g_tick_runs = true;

void TestTick()
{
    if (g_tick_runs) {
        HAL_IncTick();
    }
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshBoard(&TestTick);
        ClearPeripheralHandles();
        g_tick_runs = true;
        ASSERT_EQ(HAL_Init(), HAL_OK);
        SystemClock_Config();
        ASSERT_EQ(clock_test_status, 0U);
        MX_GPIO_Init();
        MX_TIM1_Init();  // the console switches the power stage off at every refusal
        PowerStage_AllOff();
        MX_USART2_UART_Init();
        // The over-current line as a plain input, high unless a test pulls it low.
        GPIO_InitTypeDef pb12 = {};
        pb12.Pin = GPIO_PIN_12;
        pb12.Mode = GPIO_MODE_INPUT;
        pb12.Pull = GPIO_NOPULL;
        HAL_GPIO_Init(GPIOB, &pb12);
        // As after a passing H and Z.
        state_ = {};
        state_.preflight_valid = 1U;
        current_offset_valid = 1U;
    }

    void TearDown() override { current_offset_valid = 0U; }

    std::string Send(const std::string& bytes) { return SendToConsole(&state_, &stats_, bytes); }

    // One pass in which nothing arrives: it ends 101 ms later, at the receive time-out.
    std::string Silence()
    {
        StdoutCapture capture;
        Console_Pass(&state_, &stats_);
        return capture.Text();
    }

    // Freezes the tick at `tick` for the next byte, so the byte sees exactly that value.
    void HoldTickAt(uint32_t tick)
    {
        g_tick_runs = false;
        uwTick = tick;
    }

    ConsoleState_t state_ = {};
    SweepRunStats_t stats_ = {};
};

const char kArmed[] =
    "ARMED POSITION: output_step=30 deg motor_target=10923 counts; send Y within 5 s.\r\n";
const char kRejected[] =
    "REJECTED. Commands: H, Z, A/B 1..360 deg, F/R 1..75 output rpm, Y, X. ALL OFF\r\n";
const char kRefusedAtConfirm[] = "REFUSED AT CONFIRM: interlock changed. ALL OFF\r\n";

struct WindowCase {
    uint32_t arm_tick;
    uint32_t y_after_ms;
    bool accepted;
};

class ArmWindowTest : public ConsoleTest, public ::testing::WithParamInterface<WindowCase> {};

// The Y passes the window test when at most 5000 ms have passed since arming; the
// over-current line is pulled low after arming, so an accepted Y ends at the interlock
// re-check (REFUSED AT CONFIRM) and a late one is rejected.
TEST_P(ArmWindowTest, YIsAcceptedUpToExactly5000Ms)
{
    const WindowCase& c = GetParam();
    HoldTickAt(c.arm_tick);
    ASSERT_EQ(Send("A30\r"), kArmed);
    ASSERT_EQ(state_.arm_tick, c.arm_tick);
    sim::SetInputLevel(1, 12, false);
    HoldTickAt(c.arm_tick + c.y_after_ms);
    EXPECT_EQ(Send("Y"), c.accepted ? kRefusedAtConfirm : kRejected);
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_NONE);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ArmWindowTest,
                         ::testing::Values(WindowCase{1000U, 0U, true},
                                           WindowCase{1000U, 5000U, true},
                                           WindowCase{1000U, 5001U, false},
                                           // across the wrap of the tick
                                           WindowCase{0xFFFFF000U, 5000U, true},
                                           WindowCase{0xFFFFF000U, 5001U, false}));

TEST_F(ConsoleTest, ArmTimesOutAtTheFirstSilenceMoreThan5000MsAfterArming)
{
    HoldTickAt(0xFFFFFF00U);
    ASSERT_EQ(Send("A30\r"), kArmed);
    // Each silent pass lasts 101 ms: 4899 + 101 = 5000 keeps the arm, 5101 ends it.
    uwTick = state_.arm_tick + 4899U;
    g_tick_runs = true;
    EXPECT_EQ(Silence(), "");
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_POSITION);
    EXPECT_EQ(Silence(), "ARM TIMEOUT; ALL OFF\r\n");
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_NONE);
}

TEST_F(ConsoleTest, CrWhileArmedKeepsTheArmButNotTheWindow)
{
    HoldTickAt(500U);
    ASSERT_EQ(Send("A30\r"), kArmed);
    for (uint32_t t = 550U; t <= 5500U; t += 50U) {
        HoldTickAt(t);
        ASSERT_EQ(Send("\r"), "");
    }
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_POSITION);
    HoldTickAt(5501U);
    EXPECT_EQ(Send("Y"), kRejected);
}

TEST_F(ConsoleTest, AutoCommitComesAtTheFirstSilence200MsAfterTheLastDigit)
{
    HoldTickAt(0xFFFFFFF0U);
    ASSERT_EQ(Send("A3"), "");
    // A silence that ends 199 ms after the digit leaves the entry open ...
    uwTick = state_.entry_tick + 98U;
    g_tick_runs = true;
    EXPECT_EQ(Silence(), "");
    EXPECT_EQ(state_.entry_active, 1U);
    // ... the next one, ending 300 ms after it, commits.
    EXPECT_EQ(Silence(),
              "ARMED POSITION: output_step=3 deg motor_target=1092 counts; send Y "
              "within 5 s.\r\n");
    EXPECT_EQ(state_.entry_active, 0U);
}

TEST_F(ConsoleTest, AutoCommitAtExactly200Ms)
{
    HoldTickAt(100U);
    ASSERT_EQ(Send("F2"), "");
    uwTick = state_.entry_tick + 99U;
    g_tick_runs = true;
    EXPECT_EQ(Silence(),
              "ARMED SPEED: output_target=2 rpm motor_target=16 rpm; 10 s auto-off; send Y "
              "within 5 s.\r\n");
}

TEST_F(ConsoleTest, EntryWithoutDigitsTimesOutOnlyAfterMoreThan10000Ms)
{
    HoldTickAt(0xFFFFE000U);
    ASSERT_EQ(Send("R"), "");
    uwTick = state_.entry_tick + 9899U;  // the silence ends at exactly 10000 ms
    g_tick_runs = true;
    EXPECT_EQ(Silence(), "");
    EXPECT_EQ(state_.entry_active, 1U);
    EXPECT_EQ(Silence(), "COMMAND ENTRY TIMEOUT; ALL OFF. Send A/B degrees or F/R output rpm.\r\n");
    EXPECT_EQ(state_.entry_active, 0U);
}

// Each refusal leaves nothing armed, in the order of the interlocks.
TEST_F(ConsoleTest, RefusalsComeInTheirOrderAndArmNothing)
{
    sim::SetInputLevel(1, 12, false);
    EXPECT_EQ(Send("F20\r"), "REFUSED: PB12/OCD LOW. ALL OFF\r\n");
    current_offset_valid = 0U;
    EXPECT_EQ(Send("F20\r"), "REFUSED: send Z successfully first. ALL OFF\r\n");
    state_.preflight_valid = 0U;
    EXPECT_EQ(Send("F20\r"), "REFUSED: send H successfully first. ALL OFF\r\n");
    clock_test_status = 2U;
    EXPECT_EQ(Send("F20\r"), "REFUSED: 170 MHz HSE/PLL not verified. ALL OFF\r\n");
    clock_test_status = 0U;
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_NONE);
    EXPECT_EQ(Send("Y"), kRejected);
}

TEST_F(ConsoleTest, ArmedLinesCarryTheSignedTargets)
{
    EXPECT_EQ(Send("R50\r"),
              "ARMED SPEED: output_target=-50 rpm motor_target=-400 rpm; 10 s auto-off; send Y "
              "within 5 s.\r\n");
    EXPECT_EQ(Send("B90\r"),
              "ARMED POSITION: output_step=-90 deg motor_target=-32768 counts; send Y within 5 "
              "s.\r\n");
    EXPECT_EQ(Send("A360\r"),
              "ARMED POSITION: output_step=360 deg motor_target=131072 counts; send Y within 5 "
              "s.\r\n");
}

TEST_F(ConsoleTest, StartingAnEntryDisarms)
{
    ASSERT_EQ(Send("A30\r"), kArmed);
    EXPECT_EQ(Send("F"), "");
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_NONE);
    EXPECT_EQ(Send("X"), "STOP/RESET; ALL OFF\r\n");
    EXPECT_EQ(Send("Y"), kRejected);
}

// Any byte but CR and LF ends an arm: the X, a letter that is no command, a digit, a
// blank. The over-current line is pulled low after arming, so a Y that still found the
// arm would end at the interlock re-check (REFUSED AT CONFIRM) instead of the rejection.
TEST_F(ConsoleTest, AnyByteButCrAndLfWhileArmedDisarms)
{
    const struct {
        const char* byte;
        const char* answer;
    } cases[] = {
        {"X", "STOP/RESET; ALL OFF\r\n"},
        {"q", kRejected},
        {"5", kRejected},
        {" ", kRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        sim::SetInputLevel(1, 12, true);
        ASSERT_EQ(Send("A30\r"), kArmed);
        EXPECT_EQ(Send(c.byte), c.answer);
        sim::SetInputLevel(1, 12, false);
        EXPECT_EQ(Send("Y"), kRejected);
    }
}

// A receive error during an entry cancels it: the digits before it never commit, by
// time or by CR.
TEST_F(ConsoleTest, AReceiveErrorCancelsTheEntry)
{
    ASSERT_EQ(Send("A3"), "");
    TestFaults().uart_overrun = true;
    EXPECT_EQ(Send("0"), "UART RX ERROR/OVERRUN CLEARED; COMMAND ENTRY CANCELLED; ALL OFF\r\n");
    EXPECT_EQ(state_.entry_active, 0U);
    for (int pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(Silence(), "") << "no auto-commit, pass " << pass;
    }
    EXPECT_EQ(Send("\r"), "");
    EXPECT_EQ(state_.armed_mode, CONTROL_MODE_NONE);
}

}  // namespace
