// The Cortex-M4's exception model, done by the bench for the emulated core: pending
// exceptions, their priorities from the SCB and the NVIC against PRIMASK, BASEPRI and
// FAULTMASK, the entry (the 8-word frame, or 26 with the FPU's registers while the
// interrupted code has an FP context, on the active stack at 8-byte alignment; IPSR;
// EXC_RETURN in LR; the vector from VTOR), the return from an EXC_RETURN value, and the
// fault status registers as the chip sets them.
//
// Simplification: the FP registers of an extended frame are stacked at once, not lazily
// (the handlers use no FP, so what they see is the same; the stack reaches as deep).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulated_core.h"
#include "models/system_control.h"

namespace image {

inline constexpr uint32_t kExceptionNmi = 2U;
inline constexpr uint32_t kExceptionHardFault = 3U;
inline constexpr uint32_t kExceptionMemManage = 4U;
inline constexpr uint32_t kExceptionBusFault = 5U;
inline constexpr uint32_t kExceptionUsageFault = 6U;
inline constexpr uint32_t kExceptionSysTick = 15U;
inline constexpr uint32_t kExceptionFirstInterrupt = 16U;
inline constexpr uint32_t kExceptions = kExceptionFirstInterrupt + 102U;

// The faults of the program's own making, as the chip records them.
enum class Fault : uint8_t {
    kPreciseBusError,      // a load or store: BFSR.PRECISERR, BFAR
    kInstructionBusError,  // a fetch: BFSR.IBUSERR
    kUndefined,            // UFSR.UNDEFINSTR
    kInvalidState,         // UFSR.INVSTATE: a vector or branch without the Thumb bit
    kStacking,             // BFSR.STKERR: the entry's frame outside the SRAM
    kUnstacking,           // BFSR.UNSTKERR
    kInvalidReturn,        // UFSR.INVPC: an EXC_RETURN that fits no active exception
    kUnaligned,            // UFSR.UNALIGNED: an access the chip asks to be aligned
    kNoCoprocessor,        // UFSR.NOCP: an FPU instruction with CP10, CP11 off in CPACR
};

class ExceptionUnit {
public:
    ExceptionUnit(EmulatedCore& core, sim::ScbModel& scb, sim::NvicModel& nvic);

    void Reset();
    // SysTick's request, an interrupt's (number 16 + IRQ) or the NMI.
    void Pend(uint32_t number);
    bool AnyPending() const { return pending_count_ != 0U; }
    // The pending exception that preempts what runs now, or 0.
    uint32_t Preempting() const;
    // Takes exception `number` with `return_address` as the interrupted instruction's:
    // false if its frame could not be stacked (the fault is then recorded).
    bool Enter(uint32_t number, uint32_t return_address);
    // The return through `exc_return`: the address to go on at, or false with the fault
    // recorded (an invalid return, a frame outside the SRAM).
    bool Return(uint32_t exc_return, uint32_t& pc);

    // A fault of the program: its status recorded and the exception that takes it
    // (BusFault or UsageFault where enabled and able to preempt, else HardFault, escalated
    // as FORCED); 0 if the processor locks up (a fault in HardFault or NMI).
    uint32_t RaiseFault(Fault fault, uint32_t address);
    // The entry of exception `number` in the vector table VTOR points at (0 if the table
    // lies outside the memories).
    uint32_t Vector(uint32_t number) const;
    // What runs now: 0 in thread mode, else the active exception's number.
    uint32_t Current() const { return active_.empty() ? 0U : active_.back(); }
    // The deepest main stack pointer an entry has left (the frame's lowest word).
    uint32_t DeepestFrame() const { return deepest_frame_; }

private:
    int Priority(uint32_t number) const;
    int GroupPriority(int priority) const;
    int ExecutionPriority() const;
    bool Enabled(uint32_t number) const;
    void SetStatus(uint32_t offset, uint32_t bits);

    EmulatedCore& core_;
    sim::ScbModel& scb_;
    sim::NvicModel& nvic_;
    std::vector<uint8_t> pending_;
    uint32_t pending_count_ = 0U;
    std::vector<uint32_t> active_;  // nested, innermost last
    uint32_t deepest_frame_ = 0xFFFFFFFFU;
};

}  // namespace image
