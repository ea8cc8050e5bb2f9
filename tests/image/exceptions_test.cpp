// The exception model the bench does for the emulated core, on small programs of its own:
// the frame and its alignment, EXC_RETURN, the return, masking by priority, and the
// faults' status and escalation.
#include "exceptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "emulated_core.h"
#include "platform/registers.h"

namespace {

using image::CoreStop;

constexpr uint32_t kThreadCode = 0x08000100U;
constexpr uint32_t kHandlerCode = 0x08000200U;
constexpr uint32_t kRegisterPage = 0x40000000U;

struct Hooks : image::CoreHooks {
    // A run ends at the block at `stop_at`, before it.
    void OnBlock(uint32_t address, uint32_t /*bytes*/) override
    {
        if (address == stop_at && core != nullptr) {
            core->RequestStop();
        }
    }
    uint32_t OnRead(uint32_t /*address*/, unsigned /*size*/, bool& ok) override
    {
        ok = !fail_reads;
        ++reads;
        return 0x1234U;
    }
    void OnWrite(uint32_t /*address*/, unsigned /*size*/, uint32_t /*value*/, bool& ok) override
    {
        ok = true;
    }
    void OnInstruction(uint32_t /*address*/) override {}
    bool fail_reads = false;
    unsigned reads = 0;
    uint32_t stop_at = 0U;
    image::EmulatedCore* core = nullptr;
};

image::LoadedImage Blank()
{
    image::LoadedImage blank;
    blank.flash.assign(image::kFlashBytes, 0xFFU);
    blank.sram.assign(image::kSramBytes, 0U);
    return blank;
}

class Exceptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_.core = &core_;
        hooks_.stop_at = kThreadCode + 4U;  // the loops below end their programs there
    }
    void Code(uint32_t address, std::initializer_list<uint16_t> halfwords)
    {
        for (const uint16_t halfword : halfwords) {
            std::memcpy(image_.flash.data() + (address - image::kFlashBase), &halfword, 2U);
            address += 2U;
        }
    }
    void Vector(uint32_t number, uint32_t handler)
    {
        const uint32_t entry = handler | 1U;
        std::memcpy(image_.flash.data() + 4U * number, &entry, sizeof(entry));
    }
    uint32_t Stacked(uint32_t address) const
    {
        uint32_t value = 0U;
        EXPECT_TRUE(core_.ReadWord(address, value));
        return value;
    }
    void SetShpr3(uint32_t value) { scb_.Write(offsetof(SCB_Type, SHPR) + 8U, value); }

    image::LoadedImage image_ = Blank();
    Hooks hooks_;
    image::EmulatedCore core_{image_, {{kRegisterPage, 0x400U}}, hooks_};
    sim::ScbModel scb_;
    sim::NvicModel nvic_;
    image::ExceptionUnit unit_{core_, scb_, nvic_};
};

TEST_F(Exceptions, EntryStacksAnAlignedFrameAndTheReturnRestoresIt)
{
    // The handler clobbers r0 and r1 and returns; the thread's stack is 4 bytes off 8.
    Code(kHandlerCode, {0x2000U, 0x2100U, 0x4770U});  // movs r0, #0; movs r1, #0; bx lr
    Vector(image::kExceptionSysTick, kHandlerCode);
    core_.SetReg(UC_ARM_REG_MSP, 0x20001004U);
    core_.SetReg(UC_ARM_REG_R0, 0x11U);
    core_.SetReg(UC_ARM_REG_R1, 0x22U);
    core_.SetReg(UC_ARM_REG_R12, 0xCCU);
    core_.SetReg(UC_ARM_REG_LR, 0x08000333U);
    core_.SetReg(UC_ARM_REG_XPSR, 0x81000000U);  // N set, Thumb

    ASSERT_TRUE(unit_.Enter(image::kExceptionSysTick, kThreadCode));
    const uint32_t frame = 0x20000FE0U;  // 0x20001004 - 32, rounded down to 8
    EXPECT_EQ(core_.Reg(UC_ARM_REG_MSP), frame);
    EXPECT_EQ(Stacked(frame), 0x11U);
    EXPECT_EQ(Stacked(frame + 4U), 0x22U);
    EXPECT_EQ(Stacked(frame + 16U), 0xCCU);
    EXPECT_EQ(Stacked(frame + 20U), 0x08000333U);
    EXPECT_EQ(Stacked(frame + 24U), kThreadCode);
    EXPECT_EQ(Stacked(frame + 28U), 0x81000200U);  // with the alignment bit
    EXPECT_EQ(core_.Reg(UC_ARM_REG_LR), 0xFFFFFFF9U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_XPSR) & 0x1FFU, image::kExceptionSysTick);
    EXPECT_EQ(unit_.Vector(image::kExceptionSysTick), kHandlerCode | 1U);
    EXPECT_EQ(unit_.Current(), image::kExceptionSysTick);

    ASSERT_EQ(core_.Run(kHandlerCode), CoreStop::kExceptionReturn);
    uint32_t pc = 0U;
    ASSERT_TRUE(unit_.Return(core_.Reg(UC_ARM_REG_PC) | 1U, pc));
    EXPECT_EQ(pc, kThreadCode);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_MSP), 0x20001004U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_R0), 0x11U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_R1), 0x22U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_LR), 0x08000333U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_XPSR), 0x81000000U);
    EXPECT_EQ(unit_.Current(), 0U);
}

TEST_F(Exceptions, AnFpContextGetsTheExtendedFrame)
{
    // vadd.f32 s0, s0, s1 gives the thread an FP context; the handler returns at once.
    Code(kThreadCode, {0xEE30U, 0x0A20U, 0xE7FEU});
    Code(kHandlerCode, {0x4770U});
    core_.SetReg(UC_ARM_REG_MSP, 0x20001000U);
    core_.SetReg(UC_ARM_REG_S0, 0x3F800000U);  // 1.0f
    core_.SetReg(UC_ARM_REG_S1, 0x3F800000U);
    ASSERT_EQ(core_.Run(kThreadCode), CoreStop::kRequested);
    ASSERT_NE(core_.Reg(UC_ARM_REG_CONTROL) & 4U, 0U) << "FPCA after an FP instruction";
    ASSERT_TRUE(unit_.Enter(image::kExceptionSysTick, kThreadCode + 4U));
    const uint32_t frame = 0x20001000U - 26U * 4U - 0x20001000U % 8U;
    EXPECT_EQ(core_.Reg(UC_ARM_REG_MSP), (0x20001000U - 104U) & ~7U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_LR), 0xFFFFFFE9U);
    EXPECT_EQ(Stacked(frame + 32U), 0x40000000U);  // S0 = 2.0f after the add
    EXPECT_EQ(core_.Reg(UC_ARM_REG_CONTROL) & 4U, 0U);

    core_.SetReg(UC_ARM_REG_S0, 0U);
    uint32_t pc = 0U;
    ASSERT_TRUE(unit_.Return(0xFFFFFFE9U, pc));
    EXPECT_EQ(core_.Reg(UC_ARM_REG_S0), 0x40000000U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_MSP), 0x20001000U);
    EXPECT_NE(core_.Reg(UC_ARM_REG_CONTROL) & 4U, 0U);
}

TEST_F(Exceptions, MaskingAndPriorityDecideWhatPreempts)
{
    SetShpr3(0x80U << 24U);  // SysTick at priority 0x80
    unit_.Pend(image::kExceptionSysTick);
    EXPECT_EQ(unit_.Preempting(), image::kExceptionSysTick);
    core_.SetReg(UC_ARM_REG_PRIMASK, 1U);
    EXPECT_EQ(unit_.Preempting(), 0U);
    core_.SetReg(UC_ARM_REG_PRIMASK, 0U);
    core_.SetReg(UC_ARM_REG_BASEPRI, 0x80U);  // masks priorities 0x80 and below
    EXPECT_EQ(unit_.Preempting(), 0U);
    core_.SetReg(UC_ARM_REG_BASEPRI, 0xC0U);
    EXPECT_EQ(unit_.Preempting(), image::kExceptionSysTick);
    core_.SetReg(UC_ARM_REG_BASEPRI, 0U);

    // An enabled interrupt of a higher priority than SysTick wins; a disabled one waits.
    const uint32_t adc = image::kExceptionFirstInterrupt + 18U;
    nvic_.Write(offsetof(NVIC_Type, IPR) + 16U, 0x40U << 16U);  // IRQ 18 at 0x40
    unit_.Pend(adc);
    EXPECT_EQ(unit_.Preempting(), image::kExceptionSysTick);
    nvic_.Write(offsetof(NVIC_Type, ISER), 1U << 18U);
    EXPECT_EQ(unit_.Preempting(), adc);

    // Inside SysTick's handler SysTick itself cannot preempt, NMI can.
    core_.SetReg(UC_ARM_REG_MSP, 0x20001000U);
    ASSERT_TRUE(unit_.Enter(image::kExceptionSysTick, kThreadCode));
    unit_.Pend(image::kExceptionSysTick);
    EXPECT_EQ(unit_.Preempting(), adc);
    nvic_.Write(offsetof(NVIC_Type, ICER), 1U << 18U);
    EXPECT_EQ(unit_.Preempting(), 0U);
    unit_.Pend(image::kExceptionNmi);
    EXPECT_EQ(unit_.Preempting(), image::kExceptionNmi);
}

TEST_F(Exceptions, AnUnmappedLoadIsAPreciseBusFaultEscalatedToHardFault)
{
    Code(kThreadCode, {0x6801U, 0x3201U, 0xE7FEU});  // ldr r1, [r0]; adds r2, #1; b .
    core_.SetReg(UC_ARM_REG_R0, 0x60000000U);
    core_.SetReg(UC_ARM_REG_R2, 0U);
    ASSERT_EQ(core_.Run(kThreadCode), CoreStop::kUnmappedAccess);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_PC), kThreadCode);  // the load did not complete
    EXPECT_EQ(core_.Reg(UC_ARM_REG_R2), 0U);
    EXPECT_EQ(core_.fault_address(), 0x60000000U);

    EXPECT_EQ(unit_.RaiseFault(image::Fault::kPreciseBusError, 0x60000000U),
              image::kExceptionHardFault);
    EXPECT_EQ(scb_.Peek(offsetof(SCB_Type, CFSR)), 0x00008200U);  // PRECISERR, BFARVALID
    EXPECT_EQ(scb_.Peek(offsetof(SCB_Type, BFAR)), 0x60000000U);
    EXPECT_EQ(scb_.Peek(offsetof(SCB_Type, HFSR)), 0x40000000U);  // FORCED

    // With BusFault enabled it is taken itself, and nothing is forced.
    scb_.Write(offsetof(SCB_Type, HFSR), 0U);
    scb_.Write(offsetof(SCB_Type, SHCSR), 1U << 17U);
    EXPECT_EQ(unit_.RaiseFault(image::Fault::kPreciseBusError, 0x60000000U),
              image::kExceptionBusFault);
    EXPECT_EQ(scb_.Peek(offsetof(SCB_Type, HFSR)), 0U);
}

TEST_F(Exceptions, UndefinedInstructionAndAFaultInHardFault)
{
    Code(kThreadCode, {0x3201U, 0xDE00U});  // adds r2, #1; udf #0
    ASSERT_EQ(core_.Run(kThreadCode), CoreStop::kUndefined);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_PC), kThreadCode + 2U);
    EXPECT_EQ(unit_.RaiseFault(image::Fault::kUndefined, 0U), image::kExceptionHardFault);
    EXPECT_EQ(scb_.Peek(offsetof(SCB_Type, CFSR)), 1U << 16U);  // UNDEFINSTR

    core_.SetReg(UC_ARM_REG_MSP, 0x20001000U);
    ASSERT_TRUE(unit_.Enter(image::kExceptionHardFault, kThreadCode + 2U));
    EXPECT_EQ(unit_.RaiseFault(image::Fault::kUndefined, 0U), 0U) << "lockup";
}

TEST_F(Exceptions, ARegisterBusErrorAbandonsTheAccess)
{
    Code(kThreadCode, {0x6801U, 0x3201U, 0xE7FEU});  // ldr r1, [r0]; adds r2, #1; b .
    core_.SetReg(UC_ARM_REG_R0, kRegisterPage);
    core_.SetReg(UC_ARM_REG_R1, 7U);
    hooks_.fail_reads = true;
    ASSERT_EQ(core_.Run(kThreadCode), CoreStop::kRequested);
    EXPECT_EQ(hooks_.reads, 1U);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_PC), kThreadCode);
    EXPECT_EQ(core_.Reg(UC_ARM_REG_R1), 7U);
    EXPECT_EQ(core_.fault_address(), kRegisterPage);
}

TEST_F(Exceptions, AStackOutsideTheSramCannotTakeTheFrame)
{
    core_.SetReg(UC_ARM_REG_MSP, 0x20000010U);  // 32 bytes below lie outside the SRAM
    EXPECT_FALSE(unit_.Enter(image::kExceptionSysTick, kThreadCode));
    EXPECT_EQ(unit_.Current(), 0U);
    uint32_t pc = 0U;
    EXPECT_FALSE(unit_.Return(0xFFFFFFF9U, pc)) << "no exception is active";
}

}  // namespace
