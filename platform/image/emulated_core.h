// The Cortex-M4 of the board image: Unicorn's ARMv7E-M core (Thumb-2 with the FPU) with
// the image's flash and SRAM (and their aliases) as its memory and the simulated board's
// register blocks on its bus. Unicorn runs the instructions; what it does not do on an
// M-profile core (taking interrupts, the exception return) the runner does between runs.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

#include "elf_image.h"

namespace image {

// Why a run of the core ended.
enum class CoreStop : uint8_t {
    kRequested,        // a hook asked (an interrupt to take, a fault of an access)
    kExceptionReturn,  // a branch to an EXC_RETURN value: pc() holds it
    kUnmappedAccess,   // a load or store outside every memory and block: fault_address()
    kUnmappedFetch,    // an instruction fetch outside the memories
    kUndefined,        // an undefined instruction at pc()
    kOther,            // anything else the engine reports
};

class CoreHooks {
public:
    virtual ~CoreHooks() = default;
    // Called before each block of straight-line code runs; a hook that calls
    // EmulatedCore::RequestStop ends the run before the block's first instruction.
    virtual void OnBlock(uint32_t address, uint32_t bytes) = 0;
    // A register block's access: the bus's word read or write. `ok` false for an address
    // in the register pages that no block holds (a bus error).
    virtual uint32_t OnRead(uint32_t address, unsigned size, bool& ok) = 0;
    virtual void OnWrite(uint32_t address, unsigned size, uint32_t value, bool& ok) = 0;
    // Called before an instruction that EmulatedCore::WatchInstruction named runs, with
    // the registers as it finds them; RequestStop ends the run before it.
    virtual void OnInstruction(uint32_t address) = 0;
};

struct CoreBlock {
    uint32_t base;
    uint32_t size;
};

class EmulatedCore {
public:
    // The image's memories and the register blocks `blocks` on the bus (pages of 1 KB
    // around them; addresses in the pages outside every block are bus errors, the rest of
    // the peripheral and system ranges is unmapped as the rest of the address space).
    EmulatedCore(LoadedImage& image, const std::vector<CoreBlock>& blocks, CoreHooks& hooks);
    EmulatedCore(const EmulatedCore&) = delete;
    EmulatedCore& operator=(const EmulatedCore&) = delete;
    ~EmulatedCore();

    // Runs from `pc` (a Thumb address, bit 0 clear) until something ends the run.
    CoreStop Run(uint32_t pc);
    void RequestStop();
    // The address of the access that ended a run with kUnmappedAccess or a bus error.
    uint32_t fault_address() const { return fault_address_; }
    void SetFaultAddress(uint32_t address) { fault_address_ = address; }

    // Calls CoreHooks::OnInstruction before each run of the instruction at `address`, in
    // code translated from now on (Retranslate what already is).
    void WatchInstruction(uint32_t address);
    void UnwatchInstructions();
    // Drops the engine's translation of the code in [begin, end).
    void Retranslate(uint32_t begin, uint32_t end);

    uint32_t Reg(int reg) const;
    // Core register `number` (0-15) as the instruction set numbers them.
    uint32_t CoreReg(uint32_t number) const;
    void SetReg(int reg, uint32_t value);

    // The SRAM's words (stacking and unstacking of an exception), false outside it.
    bool ReadWord(uint32_t address, uint32_t& value) const;
    bool WriteWord(uint32_t address, uint32_t value);
    // The code at `address` (flash or SRAM), null outside them.
    const uint8_t* Code(uint32_t address, uint32_t bytes) const;

private:
    static void BlockHook(uc_engine* engine, uint64_t address, uint32_t bytes, void* user);
    static void InstructionHook(uc_engine* engine, uint64_t address, uint32_t bytes, void* user);
    static void InterruptHook(uc_engine* engine, uint32_t number, void* user);
    static bool UnmappedHook(uc_engine* engine, uc_mem_type type, uint64_t address, int size,
                             int64_t value, void* user);
    static uint64_t MmioRead(uc_engine* engine, uint64_t offset, unsigned size, void* user);
    static void MmioWrite(uc_engine* engine, uint64_t offset, unsigned size, uint64_t value,
                          void* user);
    void MapBlocks(const std::vector<CoreBlock>& blocks);
    bool InRegisterPage(uint32_t address) const;
    // A register access that failed: a bus error in a register page, else unmapped.
    void FailAccess(uc_engine* engine, uint32_t address);
    void Check(uc_err status, const char* what) const;

    struct Page {
        EmulatedCore* core;
        uint32_t base;
    };

    uc_engine* engine_ = nullptr;
    LoadedImage& image_;
    CoreHooks& hooks_;
    std::vector<uc_hook> watched_;          // the instruction hooks
    std::vector<Page> pages_;               // one per mapped bus range; never reallocated
    std::vector<uint32_t> register_pages_;  // the 1 KB pages the blocks are in, sorted
    uint32_t interrupt_ = 0;  // the engine's exception number at the last interrupt hook
    bool interrupted_ = false;
    bool unmapped_ = false;  // the run ended at an access outside every register page
    uint32_t fault_address_ = 0;
};

}  // namespace image
