// The register access log: every access of the program in order, as the bus sees it.
#include "board_fixture.h"

namespace {

using AccessLogTest = BoardTest;

TEST_F(AccessLogTest, RecordsEachAccessInOrderWithItsTime)
{
    __HAL_RCC_SPI1_CLK_ENABLE();
    __HAL_RCC_TIM1_CLK_ENABLE();
    sim::StartAccessLog();
    TIM1->CCER = 0x555U;
    TIM1->BDTR |= TIM_BDTR_MOE;
    // A byte access to a register that keeps what is written (SPI1's DR would queue a
    // frame instead).
    Reg_Write8(SPI1->CR2, 0xABU);
    const uint8_t byte = Reg_Read8(SPI1->CR2);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    TIM1->CR1 = TIM_CR1_CEN;  // no longer recorded

    struct Expected {
        uint32_t base, offset, value;
        uint8_t size;
        bool write;
    };
    const Expected expected[] = {
        {TIM1_BASE, offsetof(TIM_TypeDef, CCER), 0x555U, 4U, true},
        {TIM1_BASE, offsetof(TIM_TypeDef, BDTR), 0U, 4U, false},  // |= reads, then writes
        {TIM1_BASE, offsetof(TIM_TypeDef, BDTR), TIM_BDTR_MOE, 4U, true},
        {SPI1_BASE, offsetof(SPI_TypeDef, CR2), 0xABU, 1U, true},
        {SPI1_BASE, offsetof(SPI_TypeDef, CR2), 0xABU, 1U, false},
    };
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].base, expected[i].base) << i;
        EXPECT_EQ(log[i].offset, expected[i].offset) << i;
        EXPECT_EQ(log[i].value, expected[i].value) << i;
        EXPECT_EQ(log[i].size, expected[i].size) << i;
        EXPECT_EQ(log[i].write, expected[i].write) << i;
        if (i > 0) {
            EXPECT_GT(log[i].at, log[i - 1].at) << "every access costs time";
        }
    }
    EXPECT_EQ(byte, 0xABU);
    EXPECT_TRUE(sim::StopAccessLog().empty());
}

}  // namespace
