#include "emulated_core.h"

#include "unicorn_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace image {

namespace {

constexpr uint32_t kPageBytes = 1024U;
// The flash's alias at 0 (boot from the main flash) and the CCM SRAM's alias below the
// SRAM: the last 32 KB of the 128 KB.
constexpr uint32_t kFlashAlias = 0x00000000U;
constexpr uint32_t kCcmAlias = 0x10000000U;
constexpr uint32_t kCcmBytes = 32U * 1024U;
// The engine's exception number of a branch to an EXC_RETURN value in an M-profile core.
constexpr uint32_t kEngineExceptionExit = 8U;
// Where no run is to stop by address: no instruction lies there.
constexpr uint64_t kNoStopAddress = 0xFFFFFFFEU;
constexpr uint32_t kExcReturnRange = 0xFFFFFF00U;
// The peripheral and system ranges, each one mapping of the engine: it looks up the
// mapping of every slow access by a binary search of its mappings, and with six of them
// it finds the SRAM at its first step. The engine's own page size there is 1 KB, as ours.
struct BusRange {
    uint32_t base;
    uint32_t size;
};
constexpr BusRange kBusRanges[] = {{0x40000000U, 0x20000000U}, {0xE0000000U, 0x00100000U}};

}  // namespace

EmulatedCore::EmulatedCore(LoadedImage& image, const std::vector<CoreBlock>& blocks,
                           CoreHooks& hooks)
    : image_(image), hooks_(hooks)
{
    Check(
        Unicorn().open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &engine_),
        "open the Cortex-M4");
    Check(Unicorn().ctl(engine_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_CORTEX_M4),
          "select the Cortex-M4");
    for (const uint32_t base : {kFlashBase, kFlashAlias}) {
        Check(Unicorn().mem_map_ptr(engine_, base, kFlashBytes, UC_PROT_READ | UC_PROT_EXEC,
                                    image_.flash.data()),
              "map the flash");
    }
    Check(Unicorn().mem_map_ptr(engine_, kSramBase, kSramBytes, UC_PROT_ALL, image_.sram.data()),
          "map the SRAM");
    Check(Unicorn().mem_map_ptr(engine_, kCcmAlias, kCcmBytes, UC_PROT_ALL,
                                image_.sram.data() + (kSramBytes - kCcmBytes)),
          "map the CCM SRAM");
    MapBlocks(blocks);
    uc_hook hook = 0;
    Check(Unicorn().hook_add(engine_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&BlockHook),
                             this, 1, 0),
          "hook the blocks");
    Check(Unicorn().hook_add(engine_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&InterruptHook),
                             this, 1, 0),
          "hook the exceptions");
    Check(Unicorn().hook_add(engine_, &hook, UC_HOOK_MEM_INVALID,
                             reinterpret_cast<void*>(&UnmappedHook), this, 1, 0),
          "hook the unmapped accesses");
}

EmulatedCore::~EmulatedCore()
{
    Unicorn().close(engine_);
}

void EmulatedCore::Check(uc_err status, const char* what) const
{
    if (status != UC_ERR_OK) {
        std::fprintf(stderr, "oryx-sim: the emulator cannot %s: %s\n", what,
                     Unicorn().strerror(status));
        std::exit(EXIT_FAILURE);
    }
}

void EmulatedCore::MapBlocks(const std::vector<CoreBlock>& blocks)
{
    for (const CoreBlock& block : blocks) {
        for (uint32_t page = block.base / kPageBytes;
             page <= (block.base + block.size - 1U) / kPageBytes; ++page) {
            register_pages_.push_back(page);
        }
    }
    std::sort(register_pages_.begin(), register_pages_.end());
    register_pages_.erase(std::unique(register_pages_.begin(), register_pages_.end()),
                          register_pages_.end());
    pages_.reserve(std::size(kBusRanges));
    for (const BusRange& range : kBusRanges) {
        pages_.push_back(Page{this, range.base});
        Check(Unicorn().mmio_map(engine_, range.base, range.size, &MmioRead, &pages_.back(),
                                 &MmioWrite, &pages_.back()),
              "map the register blocks");
    }
}

bool EmulatedCore::InRegisterPage(uint32_t address) const
{
    return std::binary_search(register_pages_.begin(), register_pages_.end(), address / kPageBytes);
}

void EmulatedCore::FailAccess(uc_engine* engine, uint32_t address)
{
    // Stopping inside the access abandons the instruction: the fault is precise. Outside
    // the register pages the address is unmapped, as the rest of the address space.
    fault_address_ = address;
    unmapped_ = !InRegisterPage(address);
    Unicorn().emu_stop(engine);
}

CoreStop EmulatedCore::Run(uint32_t pc)
{
    interrupted_ = false;
    unmapped_ = false;
    const uc_err status = Unicorn().emu_start(engine_, pc | 1U, kNoStopAddress, 0, 0);
    const uint32_t at = Reg(UC_ARM_REG_PC);
    if (unmapped_) {
        return CoreStop::kUnmappedAccess;
    }
    if (interrupted_) {
        return interrupt_ == kEngineExceptionExit ? CoreStop::kExceptionReturn : CoreStop::kOther;
    }
    switch (status) {
        case UC_ERR_OK:
            return CoreStop::kRequested;
        case UC_ERR_EXCEPTION:
            return at >= kExcReturnRange ? CoreStop::kExceptionReturn : CoreStop::kOther;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT:
            return CoreStop::kUnmappedAccess;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
            return at >= kExcReturnRange ? CoreStop::kExceptionReturn : CoreStop::kUnmappedFetch;
        case UC_ERR_INSN_INVALID:
            return CoreStop::kUndefined;
        default:
            return CoreStop::kOther;
    }
}

void EmulatedCore::RequestStop()
{
    Unicorn().emu_stop(engine_);
}

void EmulatedCore::WatchInstruction(uint32_t address)
{
    uc_hook hook = 0;
    Check(
        Unicorn().hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&InstructionHook),
                           this, uint64_t{address}, uint64_t{address}),
        "hook an instruction");
    watched_.push_back(hook);
}

void EmulatedCore::UnwatchInstructions()
{
    for (const uc_hook hook : watched_) {
        Check(Unicorn().hook_del(engine_, hook), "unhook an instruction");
    }
    watched_.clear();
}

void EmulatedCore::Retranslate(uint32_t begin, uint32_t end)
{
    Check(Unicorn().ctl(engine_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t{begin},
                        uint64_t{end}),
          "drop translated code");
}

uint32_t EmulatedCore::CoreReg(uint32_t number) const
{
    switch (number) {
        case 13U:
            return Reg(UC_ARM_REG_SP);
        case 14U:
            return Reg(UC_ARM_REG_LR);
        case 15U:
            return Reg(UC_ARM_REG_PC);
        default:
            return Reg(UC_ARM_REG_R0 + static_cast<int>(number & 0xFU));
    }
}

uint32_t EmulatedCore::Reg(int reg) const
{
    uint32_t value = 0;
    Unicorn().reg_read(engine_, reg, &value);
    return value;
}

void EmulatedCore::SetReg(int reg, uint32_t value)
{
    Unicorn().reg_write(engine_, reg, &value);
}

bool EmulatedCore::ReadWord(uint32_t address, uint32_t& value) const
{
    if (address < kSramBase || address - kSramBase > kSramBytes - 4U || (address & 3U) != 0U) {
        return false;
    }
    std::memcpy(&value, image_.sram.data() + (address - kSramBase), sizeof(value));
    return true;
}

bool EmulatedCore::WriteWord(uint32_t address, uint32_t value)
{
    if (address < kSramBase || address - kSramBase > kSramBytes - 4U || (address & 3U) != 0U) {
        return false;
    }
    std::memcpy(image_.sram.data() + (address - kSramBase), &value, sizeof(value));
    return true;
}

const uint8_t* EmulatedCore::Code(uint32_t address, uint32_t bytes) const
{
    if (address >= kFlashBase && address - kFlashBase <= kFlashBytes - bytes) {
        return image_.flash.data() + (address - kFlashBase);
    }
    if (address < kFlashBytes - bytes) {
        return image_.flash.data() + address;  // the alias at 0
    }
    if (address >= kSramBase && address - kSramBase <= kSramBytes - bytes) {
        return image_.sram.data() + (address - kSramBase);
    }
    return nullptr;
}

void EmulatedCore::BlockHook(uc_engine* /*engine*/, uint64_t address, uint32_t bytes, void* user)
{
    static_cast<EmulatedCore*>(user)->hooks_.OnBlock(static_cast<uint32_t>(address), bytes);
}

void EmulatedCore::InstructionHook(uc_engine* /*engine*/, uint64_t address, uint32_t /*bytes*/,
                                   void* user)
{
    static_cast<EmulatedCore*>(user)->hooks_.OnInstruction(static_cast<uint32_t>(address));
}

void EmulatedCore::InterruptHook(uc_engine* engine, uint32_t number, void* user)
{
    auto& core = *static_cast<EmulatedCore*>(user);
    core.interrupt_ = number;
    core.interrupted_ = true;
    Unicorn().emu_stop(engine);
}

bool EmulatedCore::UnmappedHook(uc_engine* /*engine*/, uc_mem_type /*type*/, uint64_t address,
                                int /*size*/, int64_t /*value*/, void* user)
{
    static_cast<EmulatedCore*>(user)->fault_address_ = static_cast<uint32_t>(address);
    return false;  // the access fails: the run ends with the engine's error
}

uint64_t EmulatedCore::MmioRead(uc_engine* engine, uint64_t offset, unsigned size, void* user)
{
    const auto& page = *static_cast<const Page*>(user);
    const uint32_t address = page.base + static_cast<uint32_t>(offset);
    bool ok = true;
    const uint32_t value = page.core->hooks_.OnRead(address, size, ok);
    if (!ok) {
        page.core->FailAccess(engine, address);
    }
    return value;
}

void EmulatedCore::MmioWrite(uc_engine* engine, uint64_t offset, unsigned size, uint64_t value,
                             void* user)
{
    const auto& page = *static_cast<const Page*>(user);
    const uint32_t address = page.base + static_cast<uint32_t>(offset);
    bool ok = true;
    page.core->hooks_.OnWrite(address, size, static_cast<uint32_t>(value), ok);
    if (!ok) {
        page.core->FailAccess(engine, address);
    }
}

}  // namespace image
