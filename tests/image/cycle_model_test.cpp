// The Cortex-M4 cycle model's classification of instructions: what each costs and which
// may branch, for encodings of every class the compiler emits.
#include "cycle_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct Case {
    const char* what;
    uint16_t first;
    uint16_t second;
    uint32_t cycles;
    bool branch;
};

TEST(CycleModel, TimesEachClassOfInstruction)
{
    const Case cases[] = {
        {"adds r2, #1", 0x3201U, 0U, 1U, false},
        {"ldr r1, [r0]", 0x6801U, 0U, 2U, false},
        {"str r2, [r0, #4]", 0x6042U, 0U, 1U, false},
        {"ldr r3, [pc, #12]", 0x4B03U, 0U, 2U, false},
        {"ldrb r0, [r1, r2]", 0x5C88U, 0U, 2U, false},
        {"strb r0, [r1, r2]", 0x5488U, 0U, 1U, false},
        {"push {r4, r5, lr}", 0xB530U, 0U, 4U, false},
        {"pop {r4, r5, pc}", 0xBD30U, 0U, 4U, true},
        {"pop {r4}", 0xBC10U, 0U, 2U, false},
        {"ldmia r0!, {r1, r2}", 0xC806U, 0U, 3U, false},
        {"bne", 0xD1E3U, 0U, 1U, true},
        {"b.n", 0xE7FDU, 0U, 1U, true},
        {"bx lr", 0x4770U, 0U, 1U, true},
        {"cbz r0", 0xB108U, 0U, 1U, true},
        {"muls r0, r1", 0x4348U, 0U, 1U, false},
        {"bl", 0xF000U, 0xFB8BU, 1U, true},
        {"b.w", 0xF000U, 0xB800U, 1U, true},
        {"beq.w", 0xF000U, 0x8000U, 1U, true},
        {"msr basepri, r0", 0xF380U, 0x8811U, 1U, false},
        {"dsb", 0xF3BFU, 0x8F4FU, 1U, false},
        {"ldr.w r1, [r0, #256]", 0xF8D0U, 0x1100U, 2U, false},
        {"str.w r1, [r0, #256]", 0xF8C0U, 0x1100U, 1U, false},
        {"ldr.w pc, [sp], #4", 0xF85DU, 0xFB04U, 2U, true},
        {"ldrd r0, r1, [r2]", 0xE9D2U, 0x0100U, 3U, false},
        {"tbb [pc, r0]", 0xE8DFU, 0xF000U, 2U, true},
        {"ldmia.w sp!, {r4-r7, pc}", 0xE8BDU, 0x80F0U, 6U, true},
        {"mul r0, r1, r2", 0xFB01U, 0xF002U, 1U, false},
        {"mla r0, r1, r2, r3", 0xFB01U, 0x3002U, 2U, false},
        {"smull r0, r1, r2, r3", 0xFB82U, 0x0103U, 1U, false},
        {"sdiv r0, r1, r2", 0xFB91U, 0xF0F2U, 6U, false},
        {"udiv r0, r1, r2", 0xFBB1U, 0xF0F2U, 6U, false},
        {"vadd.f32 s0, s0, s1", 0xEE30U, 0x0A20U, 1U, false},
        {"vmla.f32 s0, s1, s2", 0xEE00U, 0x0A81U, 3U, false},
        {"vfma.f32 s0, s1, s2", 0xEEA0U, 0x0A81U, 3U, false},
        {"vdiv.f32 s0, s1, s2", 0xEE80U, 0x0A81U, 14U, false},
        {"vsqrt.f32 s0, s1", 0xEEB1U, 0x0AE0U, 14U, false},
        {"vldr s0, [r0]", 0xED90U, 0x0A00U, 2U, false},
        {"vstr s0, [r0]", 0xED80U, 0x0A00U, 2U, false},
        {"vpush {s16-s19}", 0xED2DU, 0x8A04U, 5U, false},
        {"vmov r0, s0", 0xEE10U, 0x0A10U, 1U, false},
    };
    for (const Case& c : cases) {
        const image::InstructionTiming timing = image::TimeInstruction(c.first, c.second);
        EXPECT_EQ(timing.cycles, c.cycles) << c.what;
        EXPECT_EQ(timing.branch, c.branch) << c.what;
    }
}

TEST(CycleModel, BlockAddsItsInstructionsAndKnowsItsLastBranch)
{
    // push {r4, lr}; ldr r1, [r0]; bl ...; adds r2, #1; b.n back
    const uint16_t code[] = {0xB510U, 0x6801U, 0xF000U, 0xFB8BU, 0x3201U, 0xE7FDU};
    uint8_t bytes[sizeof(code)];
    std::memcpy(bytes, code, sizeof(code));
    const image::BlockTiming block = image::TimeBlock(bytes, sizeof(bytes), 0x08000100U);
    EXPECT_EQ(block.instructions, 5U);
    EXPECT_EQ(block.cycles, 3U + 2U + 1U + 1U + 1U);
    EXPECT_TRUE(block.ends_in_branch);
    EXPECT_EQ(block.fall_through, 0x0800010CU);

    // A block cut inside a 32-bit instruction counts it once, and no branch follows.
    const image::BlockTiming cut = image::TimeBlock(bytes, 6U, 0x08000100U);
    EXPECT_EQ(cut.instructions, 3U);
    EXPECT_FALSE(cut.ends_in_branch);
}

}  // namespace
