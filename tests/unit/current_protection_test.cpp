#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "power/current_protection.h"

namespace {

constexpr CurrentRaw_t kZero = {2048, 1990, 2110};

// Drives phase U with a sequence of signed deviations from its offset (V and W at
// their offsets) and records the result and U's counter after every sample.
class CurrentFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { current_offset = kZero; }
    void TearDown() override { current_offset = CurrentRaw_t{0, 0, 0}; }

    uint32_t Sample(int32_t du, int32_t dv = 0, int32_t dw = 0)
    {
        const CurrentRaw_t raw = {static_cast<uint16_t>(kZero.u + du),
                                  static_cast<uint16_t>(kZero.v + dv),
                                  static_cast<uint16_t>(kZero.w + dw)};
        return CurrentFaults(&raw, &over_u_, &over_v_, &over_w_);
    }

    uint8_t over_u_ = 0U;
    uint8_t over_v_ = 0U;
    uint8_t over_w_ = 0U;
};

TEST_F(CurrentFaultsTest, SequencesOnOnePhase)
{
    const struct {
        const char* what;
        std::vector<int32_t> deviations;
        std::vector<uint32_t> bits;
        std::vector<uint8_t> counters;
    } cases[] = {
        {"147 resets the count", {150, 150, 147}, {0, 0, 0}, {1, 2, 0}},
        {"148 trips on the third", {148, 148, 148}, {0, 0, 0x08}, {1, 2, 3}},
        {"205 trips at once", {205}, {0x08}, {0}},
        {"204 alone does not", {204}, {0}, {1}},
        {"a low sample restarts", {150, 150, 100, 150, 150}, {0, 0, 0, 0, 0}, {1, 2, 0, 1, 2}},
        {"hard leaves the count", {150, 210, 150}, {0, 0x08, 0}, {1, 1, 2}},
        {"below the offset alike", {-205, -150, -150, -150}, {0x08, 0, 0, 0x08}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        over_u_ = 0;
        for (size_t i = 0; i < c.deviations.size(); ++i) {
            EXPECT_EQ(Sample(c.deviations[i]), c.bits[i]) << c.what << ", sample " << i;
            EXPECT_EQ(over_u_, c.counters[i]) << c.what << ", sample " << i;
        }
    }
}

TEST_F(CurrentFaultsTest, EveryPhaseIsEvaluatedOnEverySample)
{
    EXPECT_EQ(Sample(210, 0, -300), TEST_FAULT_ADC_U | TEST_FAULT_ADC_W);
    EXPECT_EQ(Sample(210, 0, -300), 0x0028U);

    // U tripping hard does not stop V from counting and tripping on its own.
    EXPECT_EQ(Sample(300, 160, 0), TEST_FAULT_ADC_U);
    EXPECT_EQ(Sample(300, 160, 0), TEST_FAULT_ADC_U);
    EXPECT_EQ(Sample(300, 160, 0), TEST_FAULT_ADC_U | TEST_FAULT_ADC_V);
    EXPECT_EQ(over_v_, 3);
}

TEST_F(CurrentFaultsTest, ALongOverCurrentKeepsTripping)
{
    // A caller that samples on through a long over-current must never see it clear:
    // the 8-bit counter stops at its top instead of wrapping to 0.
    for (int i = 0; i < 600; ++i) {
        const uint32_t bits = Sample(160);
        if (i >= 2) {
            ASSERT_EQ(bits, TEST_FAULT_ADC_U) << "sample " << i;
        }
    }
    EXPECT_EQ(over_u_, 255);
}

TEST(AbsI32Test, MagnitudeOfEveryValue)
{
    EXPECT_EQ(AbsI32(-5), 5);
    EXPECT_EQ(AbsI32(0), 0);
    EXPECT_EQ(AbsI32(7), 7);
    EXPECT_EQ(AbsI32(INT32_MAX), INT32_MAX);
    EXPECT_EQ(AbsI32(-INT32_MAX), INT32_MAX);
    // No int32 holds 2^31: the one value without a negation saturates.
    EXPECT_EQ(AbsI32(INT32_MIN), INT32_MAX);
}

}  // namespace
