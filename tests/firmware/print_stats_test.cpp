// The run report as the console prints it: its verdict from the run's status and the
// over-current line's level read on the board as the report is produced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/gpio.h"
#include "fresh_board.h"
#include "platform/hal.h"
#include "power/current_protection.h"
#include "power/power_stage.h"
#include "report/print_stats.h"
#include "sim/board.h"
#include "stdout_capture.h"

namespace {

TEST(PrintStatsTest, TheVerdictComesFromTheStatusAndThePinIsReadNow)
{
    StartFreshBoard();
    ASSERT_EQ(HAL_Init(), HAL_OK);
    MX_GPIO_Init();
    MX_TIM1_Init();  // PB12 in its break-input mode, as after start-up
    SweepRunStats_t stats;
    std::memset(&stats, 0, sizeof(stats));
    const struct {
        HAL_StatusTypeDef status;
        uint32_t flags;
        bool pb12_high;
        const char* result;
        const char* pin;
    } cases[] = {
        {HAL_OK, TEST_FAULT_USER_STOP, true, "result=PASS", "PB12_NOW=HIGH"},
        {HAL_ERROR, TEST_FAULT_USER_STOP, false, "result=STOPPED", "PB12_NOW=LOW"},
        {HAL_TIMEOUT, TEST_FAULT_PB12_LOW, false, "result=ABORTED", "PB12_NOW=LOW"},
        {HAL_ERROR, 0U, true, "result=ABORTED", "PB12_NOW=HIGH"},
    };
    for (const auto& c : cases) {
        stats.fault_flags = c.flags;
        sim::SetOverCurrentLine(c.pb12_high);
        std::string text;
        {
            StdoutCapture out;
            Control_PrintStats(1, c.status, &stats);
            text = out.Text();
        }
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_NE(first.find(c.result), std::string::npos) << first;
        EXPECT_NE(first.find(c.pin), std::string::npos) << first;
    }
    sim::SetOverCurrentLine(true);
}

}  // namespace
