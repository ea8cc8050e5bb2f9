#include "exceptions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "platform/registers.h"

namespace image {

namespace {

constexpr uint32_t kVtor = offsetof(SCB_Type, VTOR);
constexpr uint32_t kAircr = offsetof(SCB_Type, AIRCR);
constexpr uint32_t kShpr = offsetof(SCB_Type, SHPR);
constexpr uint32_t kShcsr = offsetof(SCB_Type, SHCSR);
constexpr uint32_t kCfsr = offsetof(SCB_Type, CFSR);
constexpr uint32_t kHfsr = offsetof(SCB_Type, HFSR);
constexpr uint32_t kBfar = offsetof(SCB_Type, BFAR);
constexpr uint32_t kIpr = offsetof(NVIC_Type, IPR);

constexpr uint32_t kShcsrBusFaultEna = 1U << 17U;
constexpr uint32_t kShcsrUsgFaultEna = 1U << 18U;
constexpr uint32_t kCfsrIbusErr = 1U << 8U;
constexpr uint32_t kCfsrPreciseErr = 1U << 9U;
constexpr uint32_t kCfsrUnstkErr = 1U << 11U;
constexpr uint32_t kCfsrStkErr = 1U << 12U;
constexpr uint32_t kCfsrBfarValid = 1U << 15U;
constexpr uint32_t kCfsrUndefInstr = 1U << 16U;
constexpr uint32_t kCfsrInvState = 1U << 17U;
constexpr uint32_t kCfsrInvPc = 1U << 18U;
constexpr uint32_t kCfsrNoCp = 1U << 19U;
constexpr uint32_t kCfsrUnaligned = 1U << 24U;
constexpr uint32_t kHfsrForced = 1U << 30U;

constexpr uint32_t kControlSpsel = 1U << 1U;
constexpr uint32_t kControlFpca = 1U << 2U;
constexpr uint32_t kXpsrThumb = 1U << 24U;
constexpr uint32_t kXpsrAligned = 1U << 9U;  // the frame was moved down a word to align it
constexpr uint32_t kXpsrIpsr = 0x1FFU;
constexpr uint32_t kExcReturnBase = 0xFFFFFFE1U;
constexpr uint32_t kExcReturnBasicFrame = 1U << 4U;
constexpr uint32_t kExcReturnThread = 1U << 3U;
constexpr uint32_t kExcReturnProcessStack = 1U << 2U;
constexpr uint32_t kBasicFrameWords = 8U;
constexpr uint32_t kExtendedFrameWords = 26U;  // S0-S15, FPSCR and a reserved word more
constexpr int kThreadPriority = 256;

constexpr std::array<int, 8> kBasicFrame = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                            UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR,
                                            UC_ARM_REG_PC, UC_ARM_REG_XPSR};

}  // namespace

ExceptionUnit::ExceptionUnit(EmulatedCore& core, sim::ScbModel& scb, sim::NvicModel& nvic)
    : core_(core), scb_(scb), nvic_(nvic), pending_(kExceptions, 0U)
{
}

void ExceptionUnit::Reset()
{
    std::fill(pending_.begin(), pending_.end(), uint8_t{0});
    pending_count_ = 0U;
    active_.clear();
}

void ExceptionUnit::Pend(uint32_t number)
{
    if (number < kExceptions && pending_[number] == 0U) {
        pending_[number] = 1U;
        ++pending_count_;
    }
}

int ExceptionUnit::Priority(uint32_t number) const
{
    if (number == kExceptionNmi) {
        return -2;
    }
    if (number == kExceptionHardFault) {
        return -1;
    }
    if (number < kExceptionFirstInterrupt) {
        const uint32_t byte = number - kExceptionMemManage;
        return static_cast<int>((scb_.Peek(kShpr + (byte & ~3U)) >> (8U * (byte & 3U))) & 0xFFU);
    }
    const uint32_t irq = number - kExceptionFirstInterrupt;
    return static_cast<int>((nvic_.Peek(kIpr + (irq & ~3U)) >> (8U * (irq & 3U))) & 0xFFU);
}

int ExceptionUnit::GroupPriority(int priority) const
{
    if (priority < 0) {
        return priority;
    }
    // PRIGROUP n makes the bits [n:0] the subpriority, which never preempts.
    const uint32_t group = (scb_.Read(kAircr) & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
    return static_cast<int>(static_cast<uint32_t>(priority) & ~((2U << group) - 1U) & 0xFFU);
}

int ExceptionUnit::ExecutionPriority() const
{
    int current = kThreadPriority;
    for (const uint32_t number : active_) {
        current = std::min(current, GroupPriority(Priority(number)));
    }
    if ((core_.Reg(UC_ARM_REG_FAULTMASK) & 1U) != 0U) {
        return std::min(current, -1);
    }
    if ((core_.Reg(UC_ARM_REG_PRIMASK) & 1U) != 0U) {
        return std::min(current, 0);
    }
    const uint32_t basepri = core_.Reg(UC_ARM_REG_BASEPRI) & 0xFFU;
    if (basepri != 0U) {
        current = std::min(current, GroupPriority(static_cast<int>(basepri)));
    }
    return current;
}

bool ExceptionUnit::Enabled(uint32_t number) const
{
    if (number < kExceptionFirstInterrupt) {
        return true;
    }
    return nvic_.Enabled(number - kExceptionFirstInterrupt);
}

uint32_t ExceptionUnit::Preempting() const
{
    if (pending_count_ == 0U) {
        return 0U;
    }
    uint32_t best = 0U;
    int best_priority = kThreadPriority;
    for (uint32_t number = 1U; number < kExceptions; ++number) {
        if (pending_[number] != 0U && Enabled(number)) {
            const int priority = GroupPriority(Priority(number));
            if (priority < best_priority) {
                best = number;
                best_priority = priority;
            }
        }
    }
    return best != 0U && best_priority < ExecutionPriority() ? best : 0U;
}

bool ExceptionUnit::Enter(uint32_t number, uint32_t return_address)
{
    const uint32_t control = core_.Reg(UC_ARM_REG_CONTROL);
    const bool thread = active_.empty();
    const bool process_stack = thread && (control & kControlSpsel) != 0U;
    const bool extended = (control & kControlFpca) != 0U;
    const uint32_t sp = core_.Reg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    const uint32_t words = extended ? kExtendedFrameWords : kBasicFrameWords;
    const uint32_t frame = (sp - 4U * words) & ~7U;
    std::array<uint32_t, kExtendedFrameWords> values{};
    for (std::size_t index = 0; index < kBasicFrame.size(); ++index) {
        values[index] = core_.Reg(kBasicFrame[index]);
    }
    values[6] = return_address;
    values[7] = (values[7] & ~kXpsrAligned) | ((sp - 4U * words) != frame ? kXpsrAligned : 0U);
    if (extended) {
        for (uint32_t index = 0; index < 16U; ++index) {
            values[8U + index] = core_.Reg(UC_ARM_REG_S0 + static_cast<int>(index));
        }
        values[24] = core_.Reg(UC_ARM_REG_FPSCR);
    }
    for (uint32_t index = 0; index < words; ++index) {
        if (!core_.WriteWord(frame + 4U * index, values[index])) {
            return false;
        }
    }
    deepest_frame_ = std::min(deepest_frame_, frame);
    if (pending_[number] != 0U) {
        pending_[number] = 0U;
        --pending_count_;
    }
    core_.SetReg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
    core_.SetReg(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));
    core_.SetReg(UC_ARM_REG_LR, kExcReturnBase | (extended ? 0U : kExcReturnBasicFrame) |
                                    (thread ? kExcReturnThread : 0U) |
                                    (process_stack ? kExcReturnProcessStack : 0U));
    core_.SetReg(UC_ARM_REG_XPSR, kXpsrThumb | number);
    active_.push_back(number);
    return true;
}

bool ExceptionUnit::Return(uint32_t exc_return, uint32_t& pc)
{
    const bool to_thread = (exc_return & kExcReturnThread) != 0U;
    const bool process_stack = (exc_return & kExcReturnProcessStack) != 0U;
    const bool extended = (exc_return & kExcReturnBasicFrame) == 0U;
    const uint32_t low = exc_return & 0xFU;
    const bool valid_form = (exc_return | kExcReturnBasicFrame) >= 0xFFFFFFF1U &&
                            (low == 0x1U || low == 0x9U || low == 0xDU);
    if (!valid_form || active_.empty() || (to_thread && active_.size() != 1U) ||
        (!to_thread && active_.size() == 1U) || (process_stack && !to_thread)) {
        return false;
    }
    const uint32_t control = core_.Reg(UC_ARM_REG_CONTROL) & ~(kControlSpsel | kControlFpca);
    const int sp_reg = process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP;
    const uint32_t frame = core_.Reg(sp_reg);
    const uint32_t words = extended ? kExtendedFrameWords : kBasicFrameWords;
    std::array<uint32_t, kExtendedFrameWords> values{};
    for (uint32_t index = 0; index < words; ++index) {
        if (!core_.ReadWord(frame + 4U * index, values[index])) {
            return false;
        }
    }
    active_.pop_back();
    for (std::size_t index = 0; index < 6U; ++index) {
        core_.SetReg(kBasicFrame[index], values[index]);
    }
    if (extended) {
        for (uint32_t index = 0; index < 16U; ++index) {
            core_.SetReg(UC_ARM_REG_S0 + static_cast<int>(index), values[8U + index]);
        }
        core_.SetReg(UC_ARM_REG_FPSCR, values[24]);
    }
    const uint32_t xpsr = values[7];
    core_.SetReg(UC_ARM_REG_CONTROL,
                 control | (process_stack ? kControlSpsel : 0U) | (extended ? kControlFpca : 0U));
    core_.SetReg(sp_reg, frame + 4U * words + ((xpsr & kXpsrAligned) != 0U ? 4U : 0U));
    core_.SetReg(UC_ARM_REG_XPSR, (xpsr & ~(kXpsrAligned | kXpsrIpsr)) | Current());
    pc = values[6];
    return true;
}

uint32_t ExceptionUnit::Vector(uint32_t number) const
{
    const uint32_t address = (scb_.Peek(kVtor) & ~0x7FU) + 4U * number;
    const uint8_t* word = core_.Code(address, 4U);
    uint32_t value = 0U;
    if (word != nullptr) {
        std::memcpy(&value, word, sizeof(value));
    }
    return value;
}

void ExceptionUnit::SetStatus(uint32_t offset, uint32_t bits)
{
    scb_.Write(offset, scb_.Peek(offset) | bits);
}

uint32_t ExceptionUnit::RaiseFault(Fault fault, uint32_t address)
{
    uint32_t number = kExceptionUsageFault;
    uint32_t enable = kShcsrUsgFaultEna;
    switch (fault) {
        case Fault::kPreciseBusError:
            scb_.Write(kBfar, address);
            SetStatus(kCfsr, kCfsrPreciseErr | kCfsrBfarValid);
            number = kExceptionBusFault;
            break;
        case Fault::kInstructionBusError:
            SetStatus(kCfsr, kCfsrIbusErr);
            number = kExceptionBusFault;
            break;
        case Fault::kStacking:
            SetStatus(kCfsr, kCfsrStkErr);
            number = kExceptionBusFault;
            break;
        case Fault::kUnstacking:
            SetStatus(kCfsr, kCfsrUnstkErr);
            number = kExceptionBusFault;
            break;
        case Fault::kUndefined:
            SetStatus(kCfsr, kCfsrUndefInstr);
            break;
        case Fault::kInvalidState:
            SetStatus(kCfsr, kCfsrInvState);
            break;
        case Fault::kInvalidReturn:
            SetStatus(kCfsr, kCfsrInvPc);
            break;
        case Fault::kUnaligned:
            SetStatus(kCfsr, kCfsrUnaligned);
            break;
        case Fault::kNoCoprocessor:
            SetStatus(kCfsr, kCfsrNoCp);
            break;
    }
    if (number == kExceptionBusFault) {
        enable = kShcsrBusFaultEna;
    }
    const bool enabled = (scb_.Peek(kShcsr) & enable) != 0U;
    const int execution = ExecutionPriority();
    if (enabled && GroupPriority(Priority(number)) < execution) {
        return number;
    }
    if (execution <= -1) {
        return 0U;  // a fault where HardFault cannot preempt: lockup
    }
    SetStatus(kHfsr, kHfsrForced);
    return kExceptionHardFault;
}

}  // namespace image
