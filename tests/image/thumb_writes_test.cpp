// Which registers a Thumb instruction may write: the runner checks an access at the start
// of its block only where nothing before it writes its address registers, so a register
// left out here would let an access that faults go unchecked.
#include "thumb_writes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t R(uint32_t number)
{
    return 1U << number;
}
constexpr uint32_t kSp = R(13U);
constexpr uint32_t kLr = R(14U);
constexpr uint32_t kPc = R(15U);
constexpr uint32_t kAll = image::kAllRegisters;

struct Case {
    const char* what;
    uint16_t first;
    uint16_t second;
    uint32_t written;  // what the instruction writes
    uint32_t told;     // what the decoder says: `written` or a superset of it
};

TEST(ThumbWrites, NamesEveryRegisterAnInstructionWrites)
{
    const Case cases[] = {
        {"lsls r1, r2, #3", 0x00D1U, 0U, R(1), R(1)},
        {"adds r4, r4, r3", 0x18E4U, 0U, R(4), R(4)},
        {"movs r5, #7", 0x2507U, 0U, R(5), R(5)},
        {"ands r6, r1", 0x400EU, 0U, R(6), R(6)},
        {"add r9, r2", 0x4491U, 0U, R(9), R(9)},
        {"mov r8, r3", 0x4698U, 0U, R(8), R(8)},
        {"cmp r9, r2", 0x4591U, 0U, 0U, 0U},
        {"ldr r3, [pc, #8]", 0x4B02U, 0U, R(3), R(3)},
        {"ldr r0, [r1, r2]", 0x5888U, 0U, R(0), R(0)},
        {"str r0, [r1, r2]", 0x5088U, 0U, 0U, 0U},
        {"ldr r1, [r0, #4]", 0x6841U, 0U, R(1), R(1)},
        {"strh r1, [r2, #6]", 0x80D1U, 0U, 0U, 0U},
        {"ldr r2, [sp, #4]", 0x9A01U, 0U, R(2), R(2)},
        {"str r2, [sp, #4]", 0x9201U, 0U, 0U, 0U},
        {"add r3, sp, #8", 0xAB02U, 0U, R(3), R(3)},
        {"sub sp, #16", 0xB084U, 0U, kSp, kSp},
        {"sxth r1, r2", 0xB211U, 0U, R(1), R(1)},
        {"rev r3, r4", 0xBA23U, 0U, R(3), R(3)},
        {"push {r4, r5, lr}", 0xB530U, 0U, kSp, kSp},
        {"pop {r4, r5, pc}", 0xBD30U, 0U, kSp | R(4) | R(5) | kPc, kSp | R(4) | R(5) | kPc},
        {"it eq", 0xBF08U, 0U, 0U, 0U},
        {"ldmia r0!, {r1, r2}", 0xC806U, 0U, R(0) | R(1) | R(2), R(0) | R(1) | R(2)},
        {"stmia r3!, {r1, r2}", 0xC306U, 0U, R(3), R(3)},
        {"cbz r0", 0xB110U, 0U, kPc, kAll},
        {"bx lr", 0x4770U, 0U, kPc, kAll},
        {"blx r3", 0x4798U, 0U, kPc | kLr, kAll},
        {"adc.w r5, r5, r3, asr #31", 0xEB45U, 0x75E3U, R(5), R(5)},
        {"add.w r7, r1, #256", 0xF501U, 0x7780U, R(7), R(7)},
        {"movw r10, #0x1234", 0xF241U, 0x2A34U, R(10), R(10)},
        {"lsl.w r11, r2, r3", 0xFA02U, 0xFB03U, R(11), R(11)},
        {"mul r2, r3, r4", 0xFB03U, 0xF204U, R(2), R(2)},
        {"umull r1, r2, r3, r4", 0xFBA3U, 0x1204U, R(1) | R(2), R(1) | R(2)},
        {"sdiv r6, r7, r8", 0xFB97U, 0xF6F8U, R(6), R(6) | kPc},
        {"ldrd r4, r5, [r0]", 0xE9D0U, 0x4500U, R(4) | R(5), R(0) | R(4) | R(5) | kPc},
        {"strd r4, r5, [r0, #8]!", 0xE9E0U, 0x4502U, R(0), R(0) | R(2) | R(4) | R(5) | kPc},
        {"strex r9, r1, [r0]", 0xE840U, 0x1900U, R(9), R(0) | R(1) | R(9) | kPc},
        {"ldr.w r1, [r2], #4", 0xF852U, 0x1B04U, R(1) | R(2), R(1) | R(2)},
        {"str.w r1, [r2, #4]!", 0xF842U, 0x1F04U, R(2), R(2)},
        {"ldmia.w r0, {r1-r9}", 0xE890U, 0x03FEU, 0x03FEU, R(0) | 0x03FEU},
        {"vmov r0, s1", 0xEE10U, 0x0A90U, R(0), kAll},
        {"mrs r0, primask", 0xF3EFU, 0x8010U, R(0), kAll},
        {"bl", 0xF7FFU, 0xFFFEU, kPc | kLr, kAll},
        {"vldr s0, [r1]", 0xED91U, 0x0A00U, 0U, kAll},
    };
    for (const Case& c : cases) {
        const uint32_t told = image::RegistersWritten(c.first, c.second);
        EXPECT_EQ(told & c.written, c.written) << c.what;
        EXPECT_EQ(told, c.told) << c.what;
    }
}

}  // namespace
