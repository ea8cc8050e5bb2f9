// Start-up arms the chip's own safety net before TIM1 is configured: a core lockup, an
// SRAM parity error and a flash double ECC error break TIM1 (SYSCFG_CFGR2's CLL, SPL and
// ECCL, written with a plain store once SYSCFG's clock runs),
// and a debugger's halt stops it with its outputs off (DBGMCU_APB2FZR.DBG_TIM1_STOP).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "board/bring_up.h"
#include "board/interrupts.h"
#include "fresh_board.h"
#include "oryx.h"
#include "platform/hal.h"
#include "sim/board.h"

namespace {

// The largest size_t value, which no index into the log can reach, stands for "not seen yet".
constexpr std::size_t kNone = ~std::size_t{0};

constexpr uint32_t kBreakLocks = SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL | SYSCFG_CFGR2_ECCL;

TEST(StartupSafetyNetTest, LockupParityEccAndDebugHaltReachTim1BeforeItIsConfigured)
{
    StartFreshBoard(&SysTick_Handler);
    sim::StartAccessLog();
    ASSERT_EQ(Board_BringUp(), BRINGUP_OK);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();

    std::size_t syscfg_clock = kNone;
    std::size_t lockup_break = kNone;
    std::size_t debug_stop = kNone;
    std::size_t first_tim1 = kNone;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const sim::RegisterAccess& a = log[i];
        if (a.base == RCC_BASE && a.offset == offsetof(RCC_TypeDef, APB2ENR) && a.write &&
            (a.value & RCC_APB2ENR_SYSCFGEN) != 0U && syscfg_clock == kNone) {
            syscfg_clock = i;
        }
        if (a.base == SYSCFG_BASE && a.offset == offsetof(SYSCFG_TypeDef, CFGR2)) {
            EXPECT_TRUE(a.write) << "CFGR2 is never read: a read-modify-write clears SPF";
            EXPECT_EQ(a.value, kBreakLocks);
            lockup_break = i;
        }
        if (a.base == DBGMCU_BASE && a.offset == offsetof(DBGMCU_TypeDef, APB2FZR) && a.write &&
            (a.value & DBGMCU_APB2FZR_DBG_TIM1_STOP) != 0U) {
            debug_stop = i;
        }
        if (a.base == TIM1_BASE && first_tim1 == kNone) {
            first_tim1 = i;
        }
    }
    ASSERT_NE(syscfg_clock, kNone);
    ASSERT_NE(lockup_break, kNone);
    ASSERT_NE(debug_stop, kNone);
    ASSERT_NE(first_tim1, kNone);
    EXPECT_LT(syscfg_clock, lockup_break);
    EXPECT_LT(lockup_break, first_tim1);
    EXPECT_LT(debug_stop, first_tim1);
    EXPECT_EQ(SYSCFG->CFGR2 & kBreakLocks, kBreakLocks);
    EXPECT_NE(DBGMCU->APB2FZR & DBGMCU_APB2FZR_DBG_TIM1_STOP, 0U);
}

// A step that fails ends the bring-up at once and is named; TIM1 is already all off.
TEST(StartupSafetyNetTest, BringUpNamesTheStepThatFailed)
{
    // With both faults set the calibration is the step named, so it comes before the trigger
    // set-up.
    const struct {
        bool calibration_fails;
        bool trigger_fails;
        BringUpResult_t expected;
    } cases[] = {
        {false, false, BRINGUP_OK},
        {true, false, BRINGUP_ADC_CALIBRATION_FAILED},
        {true, true, BRINGUP_ADC_CALIBRATION_FAILED},
        {false, true, BRINGUP_ADC_TRIGGER_FAILED},
    };
    for (const auto& c : cases) {
        StartFreshBoard(&SysTick_Handler);
        TestFaults().adc_cal_fail = c.calibration_fails;
        TestFaults().adc_config_fail = c.trigger_fails;
        EXPECT_EQ(Board_BringUp(), c.expected) << c.calibration_fails << c.trigger_fails;
        EXPECT_EQ(TIM1->BDTR & TIM_BDTR_MOE, 0U);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
    }
    // The last case ends with the trigger fault set; clearing it here keeps it from outliving this
    // test.
    TestFaults() = sim::BoardFaults{};
}

}  // namespace
