// The Thumb decoder of loads and stores that the emulated core's alignment, FPU-access
// and failed-access checks use: where each class of instruction reaches and what
// alignment the chip asks of it.
#include "thumb_access.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using image::Alignment;

// Registers rN = 0x20000000 + 0x100 * N (r13 = SP: 0x20001000), PC-relative at 0x08000102.
uint32_t Reg(uint8_t number)
{
    return 0x20000000U + 0x100U * number;
}
constexpr uint32_t kPc = 0x08000102U;

struct Case {
    const char* what;
    uint16_t first;
    uint16_t second;
    uint32_t start;
    uint32_t bytes;
    uint32_t unit;
    Alignment alignment;
};

TEST(ThumbAccess, ReachesWhatEachClassOfLoadAndStoreReaches)
{
    const Case cases[] = {
        {"ldr r1, [r0, #4]", 0x6841U, 0U, Reg(0) + 4U, 4U, 4U, Alignment::kTrapping},
        {"strh r1, [r2, #6]", 0x80D1U, 0U, Reg(2) + 6U, 2U, 2U, Alignment::kTrapping},
        {"ldrb r1, [r2, #3]", 0x78D1U, 0U, Reg(2) + 3U, 1U, 1U, Alignment::kNever},
        {"ldr r0, [r1, r2]", 0x5888U, 0U, Reg(1) + Reg(2), 4U, 4U, Alignment::kTrapping},
        {"ldr r3, [pc, #8]", 0x4B02U, 0U, 0x08000104U + 8U, 4U, 4U, Alignment::kTrapping},
        {"str r0, [sp, #12]", 0x9003U, 0U, Reg(13) + 12U, 4U, 4U, Alignment::kTrapping},
        {"push {r4, r5, lr}", 0xB530U, 0U, Reg(13) - 12U, 12U, 4U, Alignment::kAlways},
        {"ldmia r0!, {r1, r2}", 0xC806U, 0U, Reg(0), 8U, 4U, Alignment::kAlways},
        {"ldmdb r3, {r0, r1, r2}", 0xE913U, 0x0007U, Reg(3) - 12U, 12U, 4U, Alignment::kAlways},
        {"ldrd r2, r3, [r0, #-8]", 0xE950U, 0x2302U, Reg(0) - 8U, 8U, 4U, Alignment::kAlways},
        {"strd r2, r3, [r0], #8", 0xE8E0U, 0x2302U, Reg(0), 8U, 4U, Alignment::kAlways},
        {"ldrex r1, [r0, #4]", 0xE850U, 0x1F01U, Reg(0) + 4U, 4U, 4U, Alignment::kAlways},
        {"ldrexh r1, [r0]", 0xE8D0U, 0x1F5FU, Reg(0), 2U, 2U, Alignment::kAlways},
        {"tbh [r0, r1, lsl #1]", 0xE8D0U, 0xF011U, Reg(0) + 2U * Reg(1), 2U, 2U,
         Alignment::kTrapping},
        {"ldr.w r1, [r2, #0x123]", 0xF8D2U, 0x1123U, Reg(2) + 0x123U, 4U, 4U, Alignment::kTrapping},
        {"ldrh r1, [r2, #-3]", 0xF832U, 0x1C03U, Reg(2) - 3U, 2U, 2U, Alignment::kTrapping},
        {"ldr r1, [r2], #4", 0xF852U, 0x1B04U, Reg(2), 4U, 4U, Alignment::kTrapping},
        {"ldrsh r1, [r2, r3, lsl #2]", 0xF932U, 0x1023U, Reg(2) + (Reg(3) << 2U), 2U, 2U,
         Alignment::kTrapping},
        {"vldr d0, [r1, #-16]", 0xED11U, 0x0B04U, Reg(1) - 16U, 8U, 4U, Alignment::kAlways},
        {"vpush {s16-s17}", 0xED2DU, 0x8A02U, Reg(13) - 8U, 8U, 4U, Alignment::kAlways},
    };
    for (const Case& c : cases) {
        const image::ThumbAccess access = image::DecodeAccess(c.first, c.second);
        EXPECT_TRUE(access.memory) << c.what;
        EXPECT_EQ(image::AccessStart(access, kPc, Reg), c.start) << c.what;
        EXPECT_EQ(access.bytes, c.bytes) << c.what;
        EXPECT_EQ(access.unit, c.unit) << c.what;
        EXPECT_EQ(access.alignment, c.alignment) << c.what;
    }
}

TEST(ThumbAccess, KnowsTheFpuAndWhatTouchesNoMemory)
{
    EXPECT_TRUE(image::DecodeAccess(0xEE00U, 0x0A10U).coprocessor);  // vmov s0, r0
    EXPECT_FALSE(image::DecodeAccess(0xEE00U, 0x0A10U).memory);
    EXPECT_TRUE(image::DecodeAccess(0xED11U, 0x0B04U).coprocessor);   // vldr
    EXPECT_FALSE(image::DecodeAccess(0xEE00U, 0x0910U).coprocessor);  // coprocessor 9
    EXPECT_FALSE(image::DecodeAccess(0x3201U, 0U).memory);            // adds r2, #1
    EXPECT_FALSE(image::DecodeAccess(0xF892U, 0xF000U).memory);       // pld [r2]
    EXPECT_FALSE(image::DecodeAccess(0xF000U, 0xF800U).memory);       // bl
}

TEST(ThumbAccess, FollowsAnItBlock)
{
    // ITTE EQ: EQ, EQ, NE, then out of the block.
    uint8_t state = image::ItOpened(0xBF06U);
    EXPECT_EQ(image::ItCondition(state), 0U);
    state = image::ItAdvance(state);
    EXPECT_EQ(image::ItCondition(state), 0U);
    state = image::ItAdvance(state);
    EXPECT_EQ(image::ItCondition(state), 1U);
    EXPECT_EQ(image::ItAdvance(state), 0U);
    EXPECT_EQ(image::ItOpened(0xBF00U), 0U);  // NOP is a hint, no IT

    constexpr uint32_t kZ = 1U << 30U;
    constexpr uint32_t kN = 1U << 31U;
    EXPECT_TRUE(image::ConditionPassed(0U, kZ));    // EQ
    EXPECT_FALSE(image::ConditionPassed(1U, kZ));   // NE
    EXPECT_TRUE(image::ConditionPassed(11U, kN));   // LT: N != V
    EXPECT_FALSE(image::ConditionPassed(12U, kZ));  // GT
    EXPECT_TRUE(image::ConditionPassed(14U, 0U));   // AL
}

}  // namespace
