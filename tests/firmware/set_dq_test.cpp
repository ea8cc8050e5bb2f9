#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fresh_board.h"
#include "platform/hal.h"
#include "platform/registers.h"
#include "sim/board.h"
#include "vector/modulation.h"

namespace {

struct TimAccess {
    bool write;
    uint32_t offset;
    uint32_t value;

    bool operator==(const TimAccess&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TimAccess& a)
{
    return os << (a.write ? "W " : "R ") << std::hex << "0x" << a.offset << " = 0x" << a.value
              << std::dec;
}

constexpr uint32_t kCr1 = offsetof(TIM_TypeDef, CR1);
constexpr uint32_t kSr = offsetof(TIM_TypeDef, SR);
constexpr uint32_t kCcr1 = offsetof(TIM_TypeDef, CCR1);
constexpr uint32_t kCcr2 = offsetof(TIM_TypeDef, CCR2);
constexpr uint32_t kCcr3 = offsetof(TIM_TypeDef, CCR3);

// A running centre-aligned timer with a pending update and a latched break flag.
constexpr uint32_t kCr1Running = TIM_CR1_CEN | TIM_CR1_CMS_0 | TIM_CR1_ARPE;

class SetDqTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshBoard();
        __HAL_RCC_TIM1_CLK_ENABLE();
        TIM1->CR1 = kCr1Running;  // with ARR still 0 the counter stays blocked
        // Flags are set by the timer, not by writes: an update and a break generated.
        TIM1->EGR = TIM_EGR_UG | TIM_EGR_BG;
        EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), TIM_SR_UIF | TIM_SR_BIF);
    }

    static std::vector<TimAccess> Command(uint16_t electrical, int16_t vd, int16_t vq)
    {
        sim::StartAccessLog();
        Sweep_SetDq(electrical, vd, vq);
        std::vector<TimAccess> accesses;
        for (const sim::RegisterAccess& a : sim::StopAccessLog()) {
            if (a.base == TIM1_BASE) {
                accesses.push_back({a.write, a.offset, a.value});
            }
        }
        return accesses;
    }
};

// The three compares are written inside an update-disable window in which the update
// flag is cleared with a plain store (no read, so a break flag cannot be lost); nothing
// else of the timer is touched.
TEST_F(SetDqTest, WritesTheComparesInsideAnUpdateDisableWindow)
{
    const std::vector<TimAccess> expected = {
        {false, kCr1, kCr1Running},
        {true, kCr1, kCr1Running | TIM_CR1_UDIS},
        {true, kCcr1, 1062},
        {true, kCcr2, 1797},
        {true, kCcr3, 326},
        {true, kSr, TIM_SR_FLAGS & ~TIM_SR_UIF},
        {false, kCr1, kCr1Running | TIM_CR1_UDIS},
        {true, kCr1, kCr1Running},
    };
    EXPECT_EQ(Command(0, 0, 850), expected);
    EXPECT_EQ(static_cast<uint32_t>(TIM1->CR1), kCr1Running);
    EXPECT_EQ(static_cast<uint32_t>(TIM1->SR), TIM_SR_BIF);
}

TEST_F(SetDqTest, RegistersHoldTheModulatedCompares)
{
    const struct {
        uint16_t electrical;
        int16_t vd, vq;
    } cases[] = {
        {0, 0, 0}, {9000, 0, 0}, {4096, 0, 850}, {0, -2000, 0}, {12345, -300, 500},
    };
    for (const auto& c : cases) {
        Command(c.electrical, c.vd, c.vq);
        const PhaseCompares_t expected = Vector_DqToCompares(c.electrical, c.vd, c.vq);
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR1), expected.u) << c.electrical;
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR2), expected.v) << c.electrical;
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCR3), expected.w) << c.electrical;
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CR1) & TIM_CR1_UDIS, 0U) << c.electrical;
    }
}

}  // namespace
