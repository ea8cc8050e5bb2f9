// SYSCFG's CFGR2 as the chip keeps it: its lock bits only set, until a reset, and its
// parity flag clears where 1 is written.
#include "board_fixture.h"

namespace {

using SyscfgTest = BoardTest;

TEST_F(SyscfgTest, Cfgr2LockBitsOnlySetUntilAReset)
{
    sim::ResetBoard();
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    ASSERT_EQ(static_cast<uint32_t>(SYSCFG->CFGR2), 0U);
    SYSCFG->CFGR2 = SYSCFG_CFGR2_CLL;
    EXPECT_EQ(static_cast<uint32_t>(SYSCFG->CFGR2), SYSCFG_CFGR2_CLL);
    SYSCFG->CFGR2 = SYSCFG_CFGR2_SPL | SYSCFG_CFGR2_SPF;
    EXPECT_EQ(static_cast<uint32_t>(SYSCFG->CFGR2), SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL);
    SYSCFG->CFGR2 = 0U;
    EXPECT_EQ(static_cast<uint32_t>(SYSCFG->CFGR2), SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL);
    sim::ResetBoard();
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    EXPECT_EQ(static_cast<uint32_t>(SYSCFG->CFGR2), 0U);
}

}  // namespace
