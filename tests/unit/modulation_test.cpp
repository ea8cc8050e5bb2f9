#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "vector/modulation.h"

namespace {

TEST(ModulationTest, CompareClampKeepsOneTickFromEitherEnd)
{
    const struct {
        int32_t compare;
        uint16_t expected;
    } cases[] = {
        {INT32_MIN, 1}, {-5, 1},      {0, 1},       {1, 1},
        {1062, 1062},   {2123, 2123}, {2124, 2123}, {INT32_MAX, 2123},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vector_ClampCompare(c.compare), c.expected) << c.compare;
    }
}

struct DqCase {
    uint16_t electrical;
    int16_t vd;
    int16_t vq;
    PhaseCompares_t expected;
};

// Shared with the register test of Sweep_SetDq.
const DqCase kDqCases[] = {
    {0, 0, 0, {1062, 1062, 1062}},     {5000, 0, 0, {1062, 1062, 1062}},
    {0, 0, 1, {1062, 1062, 1062}},  // 32767/32768 of a tick floors to 0
    {0, 0, 850, {1062, 1797, 326}},    {0, 850, 0, {1911, 637, 637}},
    {0, 0, -850, {1062, 325, 1798}},  // floors, so not the mirror of +850
    {4096, 0, 850, {212, 1487, 1487}}, {0, 2000, 0, {2123, 62, 62}},
    {0, -2000, 0, {1, 2062, 2062}},
};

TEST(ModulationTest, DqCommandsGiveTheWorkedCompareValues)
{
    for (const auto& c : kDqCases) {
        const PhaseCompares_t out = Vector_DqToCompares(c.electrical, c.vd, c.vq);
        EXPECT_EQ(out.u, c.expected.u) << c.electrical << " " << c.vd << "/" << c.vq;
        EXPECT_EQ(out.v, c.expected.v) << c.electrical << " " << c.vd << "/" << c.vq;
        EXPECT_EQ(out.w, c.expected.w) << c.electrical << " " << c.vd << "/" << c.vq;
    }
}

// Inside the current PI's 850-tick diamond the clamp never acts and the three phase
// voltages sum to zero within the one count that the floors of V and W can lose.
TEST(ModulationTest, VectorsInsideThePiLimitStayUnclampedAndBalanced)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> angle(0, 16383);
    std::uniform_int_distribution<int> component(-850, 850);
    for (int i = 0; i < 20000; ++i) {
        const int vd = component(rng);
        const int vq_limit = 850 - std::abs(vd);
        const int vq = std::uniform_int_distribution<int>(-vq_limit, vq_limit)(rng);
        const PhaseCompares_t out = Vector_DqToCompares(
            static_cast<uint16_t>(angle(rng)), static_cast<int16_t>(vd), static_cast<int16_t>(vq));
        for (const uint16_t compare : {out.u, out.v, out.w}) {
            ASSERT_GE(compare, 211);
            ASSERT_LE(compare, 1913);
        }
        const int sum = out.u + out.v + out.w - 3 * 1062;
        ASSERT_GE(sum, -1);
        ASSERT_LE(sum, 0);
    }
}

}  // namespace
