// The run of the board image: the emulated core runs in stretches between the bench's
// interventions (an interrupt to take, a fault, an exception return), while each block
// of instructions lets the board's virtual time advance by its cycles.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "chip_rules.h"
#include "cycle_model.h"
#include "emulated_core.h"
#include "exceptions.h"
#include "function_timing.h"
#include "kept.h"
#include "platform/core.h"
#include "platform/hal/tick.h"
#include "platform/registers.h"
#include "run_image.h"
#include "sim/board.h"
#include "simulated_board.h"
#include "thumb_access.h"
#include "thumb_writes.h"

namespace image {

namespace {

// The exception entry stacks eight words and fetches the vector; the return unstacks.
constexpr uint64_t kEntryCycles = 12U;
constexpr uint64_t kReturnCycles = 10U;
constexpr uint32_t kFlashLineBytes = 8U;  // the flash's fetch width: 64 bits
constexpr uint32_t kAcrBits =
    FLASH_ACR_LATENCY_Msk | FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;
constexpr uint16_t kNop = 0xBF00U;
constexpr uint16_t kBranchBackOverNop = 0xE7FDU;  // b.n to the instruction before
constexpr uint16_t kBranchToSelf = 0xE7FEU;
// What the free SRAM between the heap and the stack is painted with at reset: the deepest
// word the stack has changed is its high-water mark.
constexpr uint32_t kStackPaint = 0x5A17C0DEU;
// The core's own checks of an instruction before it runs, which the engine does not make.
constexpr uint32_t kCcrAddress = SCB_BASE + offsetof(SCB_Type, CCR);
constexpr uint32_t kCpacrAddress = SCB_BASE + offsetof(SCB_Type, CPACR);
constexpr uint32_t kCcrUnalignTrp = 1U << 3U;
constexpr uint32_t kRuleTrapUnaligned = 1U << 0U;
constexpr uint32_t kRuleFpuOff = 1U << 1U;
constexpr uint32_t kControlUnprivileged = 1U << 0U;

// What the runner keeps of a block of flash code, by its first halfword.
struct CachedBlock {
    uint32_t bytes = 0;  // 0: not yet seen
    uint32_t cycles = 0;
    uint32_t lines = 0;  // flash lines fetched
    bool branch = false;
    bool halt = false;     // the halt's endless loop
    uint32_t checked = 0;  // the rules' generation its instructions were watched under
    uint32_t early = 0;    // 1 + its index in the runner's early checks; 0: none
    bool special = false;  // the halt, HAL_GetTick or main: the block call has more to do
    // Its cycles entered by falling through and by a taken branch, wait states included,
    // at the FLASH_ACR bits `acr` (kNoAcr: not yet worked out).
    uint32_t acr = UINT32_MAX;
    uint32_t fall_cycles = 0;
    uint32_t taken_cycles = 0;
};

// An access of a flash block that the rules check and whose address registers no earlier
// instruction of the block writes (outside an IT block): checked at the block's start, as
// a watch of the instruction would check it, but without the engine calling out before
// the instruction each time it runs. A block holds a few of them at most.
struct EarlyCheck {
    uint32_t address = 0;
    ThumbAccess access;
    bool watched = false;  // found to fault: its watch checks it from then on
};
constexpr uint32_t kEarlyChecksPerBlock = 4U;
struct EarlyChecks {
    uint32_t count = 0;
    EarlyCheck checks[kEarlyChecksPerBlock];
};
// The same accesses (for the audit: which of them are watched is the runner's record).
[[maybe_unused]] bool operator==(const EarlyChecks& a, const EarlyChecks& b)
{
    if (a.count != b.count) {
        return false;
    }
    for (uint32_t k = 0U; k < a.count; ++k) {
        const ThumbAccess& x = a.checks[k].access;
        const ThumbAccess& y = b.checks[k].access;
        if (a.checks[k].address != b.checks[k].address || x.base != y.base || x.index != y.index ||
            x.shift != y.shift || x.offset != y.offset || x.post_indexed != y.post_indexed ||
            x.descending != y.descending || x.bytes != y.bytes || x.unit != y.unit) {
            return false;
        }
    }
    return true;
}

std::string Describe(const LoadedImage& image, uint32_t address)
{
    char text[160];
    const ElfSymbol* symbol = SymbolAt(image, address);
    if (symbol != nullptr) {
        std::snprintf(text, sizeof(text), "0x%08" PRIx32 " (%s+0x%" PRIx32 ")", address,
                      SourceName(*symbol).c_str(), address - symbol->address);
    } else {
        std::snprintf(text, sizeof(text), "0x%08" PRIx32, address);
    }
    return text;
}

// The functions whose cycles --stats reports: the control step and the sample's.
constexpr const char* kTimedFunctions[] = {"ControlLoop_Step", "ControlLoop_AddSample"};

class ImageRunner final : public CoreHooks {
public:
    ImageRunner(LoadedImage image, const ImageRunOptions& options);
    [[noreturn]] void Run();

    void OnBlock(uint32_t address, uint32_t bytes) override;
    uint32_t OnRead(uint32_t address, unsigned size, bool& ok) override;
    void OnWrite(uint32_t address, unsigned size, uint32_t value, bool& ok) override;
    void OnInstruction(uint32_t address) override;

    static void OnSysTickRequest();
    static void OnBusError();
    void Pend(uint32_t number) { exceptions_->Pend(number); }
    bool ReadSram(uint32_t address, void* out, uint32_t bytes) const
    {
        if (address < kSramBase || address - kSramBase > kSramBytes - bytes) {
            return false;
        }
        std::memcpy(out, image_.sram.data() + (address - kSramBase), bytes);
        return true;
    }
    // The stack's deepest reach and the timed functions' cycles, on standard error.
    void ReportStack() const;
    void ReportTiming() const { timing_.Report(stderr, sim::TheBoard().rcc.Clocks().hclk_hz); }

private:
    const sim::Board::ChipBlock* Find(uint32_t address, unsigned size) const;
    CachedBlock& Timing(uint32_t address, uint32_t bytes);
    CachedBlock TimeBlockAt(uint32_t address, uint32_t bytes, bool in_flash,
                            uint32_t flash_address) const;
    // Under the audit: the flash block's kept timing and early checks are what its code
    // and the present rules and FLASH_ACR give.
    void AuditBlock(const CachedBlock& cached, uint32_t address, uint32_t bytes) const;
    // The block's cycles at the present FLASH_ACR, into it.
    void WorkOutCycles(CachedBlock& block) const;
    // The rules the instructions are checked by now (kRule...): CCR.UNALIGN_TRP, CPACR.
    uint32_t Rules() const;
    // Watches the instructions of the block that the rules check, or (with `early`, for a
    // flash block) keeps those it can check at the block's start there; whether it
    // watched any.
    bool WatchBlock(uint32_t address, uint32_t bytes, EarlyChecks* early);
    // Calls `use(address, access, it_state, at_start)` for each access of the block that
    // the rules check; `at_start` where its address is known at the block's start.
    template <typename Use>
    void ForEachChecked(uint32_t address, uint32_t bytes, Use&& use) const;
    // What WatchBlock keeps as the block's early checks, built afresh (for the audit).
    EarlyChecks FreshEarlyChecks(uint32_t address, uint32_t bytes) const;
    // Checks the block's early checks from the registers at its start; an access that
    // would fault is watched from now on instead (false: the block must be translated
    // again with its watch).
    bool PassEarlyChecks(EarlyChecks& early);
    void Watch(uint32_t address);
    bool Checked(const ThumbAccess& access) const;
    // Drops every watch after the rules changed: each block is looked at again.
    void Rewatch();
    // The load or store of the block that ran last that reaches `address` from the
    // registers as they stand (the engine gives a failed access its block's start as the
    // PC, with the registers as the instruction found them), the first where two would:
    // into `pc`, false if none does (`pc` is left at the block's start).
    bool FaultingInstruction(uint32_t address, uint32_t& pc) const;
    ThumbAccess Decode(uint32_t address, uint32_t& bytes) const;
    void ClocksChanged();
    // A call of the image's HAL_GetTick is a read of the tick, as the host build's
    // HAL_GetTick tells the board: the busy-wait detector sees the tick the image reads
    // (through the host platform's tick variable, which nothing else uses in image mode)
    // and lets a wait on the tick, or a poll with a tick time-out, jump to the next event.
    void ReadTick()
    {
        uint32_t tick = 0U;
        (void)core_->ReadWord(tick_address_, tick);
        uwTick = tick;
        sim::TheBoard().TickRead();
    }
    void Pass(uint64_t cycles)
    {
        sim::Board& board = sim::TheBoard();
        board.RunUntil(board.Now() + cycles * ticks_per_cycle_);
    }
    // Takes exception `number` with `pc` as its return address; false at lockup.
    bool Take(uint32_t number, uint32_t& pc);
    bool TakeFault(Fault fault, uint32_t address, uint32_t& pc, const char* what,
                   bool precise = true);
    // A failed load or store: the fault at the instruction that made it.
    void TakeDataFault(uint32_t& pc, const char* what)
    {
        pc = block_address_;
        const uint32_t address = core_->fault_address();
        const bool precise = FaultingInstruction(address, pc);
        TakeFault(Fault::kPreciseBusError, address, pc, what, precise);
    }
    [[noreturn]] void LockUp(uint32_t pc, const char* why);
    uint32_t SymbolAddress(const char* name) const;
    void PaintStack();
    // Whether the stack has gone below its reserve: the painted word under it changed
    // (told once, as a broken rule: on the chip it would overwrite the heap's room).
    void CheckStackReserve(uint32_t pc);

    LoadedImage image_;
    std::vector<sim::Board::ChipBlock> blocks_;  // by base
    std::unique_ptr<EmulatedCore> core_;
    std::unique_ptr<ExceptionUnit> exceptions_;
    std::vector<CachedBlock> flash_blocks_;
    std::vector<EarlyChecks> early_checks_;  // of the rules' present generation
    CachedBlock scratch_;
    uint64_t ticks_per_cycle_ = 0;
    uint32_t acr_ = 0;
    bool last_branch_ = false;
    uint32_t last_fall_through_ = 0;
    bool interrupt_stop_ = false;
    bool bus_error_ = false;
    bool bus_error_stop_ = false;
    uint32_t block_address_ = 0;  // the block that runs, as the engine last began one
    uint32_t block_bytes_ = 0;
    uint32_t rules_ = 0;
    uint32_t generation_ = 1;  // of the rules' watches
    bool rules_changed_ = false;
    bool rewatch_stop_ = false;
    bool retranslate_stop_ = false;
    std::set<std::pair<uint32_t, uint32_t>> ram_checked_;  // blocks outside the flash
    std::set<uint32_t> watched_;
    std::unordered_map<uint32_t, uint8_t> conditions_;  // a watched instruction's IT condition
    bool instruction_fault_ = false;
    Fault instruction_fault_kind_ = Fault::kUnaligned;
    uint32_t instruction_fault_pc_ = 0;
    ImageRunOptions options_;
    FunctionTiming timing_;
    uint32_t reserve_guard_ = 0;  // the word under the stack's reserve; 0: none
    bool reserve_broken_ = false;
    uint32_t main_address_ = 0;
    uint32_t get_tick_address_ = 0;  // the image's HAL_GetTick
    uint32_t tick_address_ = 0;
    uint32_t rcc_base_ = RCC_BASE;
    uint32_t acr_address_ = FLASH_R_BASE + offsetof(FLASH_TypeDef, ACR);
};

ImageRunner* g_runner = nullptr;

ImageRunner::ImageRunner(LoadedImage image, const ImageRunOptions& options)
    : image_(std::move(image)), flash_blocks_(kFlashBytes / 2U), options_(options)
{
    blocks_ = sim::TheBoard().ChipBlocks();
    std::sort(blocks_.begin(), blocks_.end(),
              [](const auto& a, const auto& b) { return a.base < b.base; });
    std::vector<CoreBlock> core_blocks;
    core_blocks.reserve(blocks_.size());
    for (const auto& block : blocks_) {
        core_blocks.push_back(CoreBlock{block.base, block.size});
    }
    core_ = std::make_unique<EmulatedCore>(image_, core_blocks, *this);
    exceptions_ =
        std::make_unique<ExceptionUnit>(*core_, sim::TheBoard().Scb(), sim::TheBoard().Nvic());
    if (const ElfSymbol* main_symbol = FindSymbol(image_, "main")) {
        main_address_ = main_symbol->address;
    }
    if (const ElfSymbol* tick = FindSymbol(image_, "uwTick")) {
        tick_address_ = tick->address;
    }
    if (const ElfSymbol* get_tick = FindFunction(image_, "HAL_GetTick")) {
        get_tick_address_ = get_tick->address;
    }
    if (options_.report_stack) {
        for (const char* name : kTimedFunctions) {
            if (const ElfSymbol* function = FindFunction(image_, name)) {
                timing_.Track(name, function->address);
            }
        }
    }
}

void ImageRunner::OnSysTickRequest()
{
    g_runner->exceptions_->Pend(kExceptionSysTick);
}

void ImageRunner::OnBusError()
{
    g_runner->bus_error_ = true;
}

const sim::Board::ChipBlock* ImageRunner::Find(uint32_t address, unsigned size) const
{
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                                  [](uint32_t at, const auto& block) { return at < block.base; });
    if (after == blocks_.begin()) {
        return nullptr;
    }
    const auto& block = *(after - 1);
    const uint32_t offset = address - block.base;
    return offset < block.size && size <= block.size - offset ? &block : nullptr;
}

uint32_t ImageRunner::OnRead(uint32_t address, unsigned size, bool& ok)
{
    const sim::Board::ChipBlock* block = Find(address, size);
    if (block == nullptr || (address & (size - 1U)) != 0U) {
        ok = false;
        bus_error_stop_ = true;
        return 0U;
    }
    auto* host = static_cast<uint8_t*>(block->host) + (address - block->base);
    uint32_t value = 0U;
    if (size == 1U) {
        value = sim::BusRead8(host);
    } else if (size == 4U) {
        value = sim::BusRead32(host);
    } else {
        // A halfword: its lane of the word (the models know words and bytes).
        const uint32_t lane = address & 3U;
        value = (sim::BusRead32(host - lane) >> (8U * lane)) & 0xFFFFU;
    }
    if (bus_error_) {
        bus_error_ = false;
        ok = false;
        bus_error_stop_ = true;
    }
    return value;
}

void ImageRunner::OnWrite(uint32_t address, unsigned size, uint32_t value, bool& ok)
{
    const sim::Board::ChipBlock* block = Find(address, size);
    if (block == nullptr || (address & (size - 1U)) != 0U) {
        ok = false;
        bus_error_stop_ = true;
        return;
    }
    auto* host = static_cast<uint8_t*>(block->host) + (address - block->base);
    if (size == 1U) {
        sim::BusWrite8(host, static_cast<uint8_t>(value));
    } else if (size == 4U) {
        sim::BusWrite32(host, value);
    } else {
        const uint32_t lane = address & 3U;
        sim::BusWrite32(host - lane, (value & 0xFFFFU) << (8U * lane));
    }
    if (block->base == rcc_base_) {
        ClocksChanged();
    } else if (address == acr_address_ && size == 4U) {
        acr_ = value & kAcrBits;
    } else if ((address & ~3U) == kCcrAddress || (address & ~3U) == kCpacrAddress) {
        // From the next block on: code that changes them ends its block with an ISB.
        rules_changed_ = Rules() != rules_;
    }
}

uint32_t ImageRunner::Rules() const
{
    sim::ScbModel& scb = sim::TheBoard().Scb();
    uint32_t rules = 0U;
    if ((scb.Peek(offsetof(SCB_Type, CCR)) & kCcrUnalignTrp) != 0U) {
        rules |= kRuleTrapUnaligned;
    }
    // Full access, or privileged access for privileged code; CP10 and CP11 alike.
    const uint32_t cpacr = scb.Peek(offsetof(SCB_Type, CPACR));
    const uint32_t cp10 = (cpacr & SCB_CPACR_CP10_Msk) >> SCB_CPACR_CP10_Pos;
    const uint32_t cp11 = (cpacr & SCB_CPACR_CP11_Msk) >> SCB_CPACR_CP11_Pos;
    const bool privileged = (core_->Reg(UC_ARM_REG_CONTROL) & kControlUnprivileged) == 0U ||
                            exceptions_->Current() != 0U;
    const auto allows = [privileged](uint32_t field) {
        return field == 3U || (field == 1U && privileged);
    };
    if (!allows(cp10) || !allows(cp11)) {
        rules |= kRuleFpuOff;
    }
    return rules;
}

ThumbAccess ImageRunner::Decode(uint32_t address, uint32_t& bytes) const
{
    const uint8_t* code = core_->Code(address, 2U);
    bytes = 2U;
    if (code == nullptr) {
        return {};
    }
    uint16_t first = 0U;
    uint16_t second = 0U;
    std::memcpy(&first, code, sizeof(first));
    if (IsWide(first)) {
        bytes = 4U;
        const uint8_t* rest = core_->Code(address + 2U, 2U);
        if (rest == nullptr) {
            return {};
        }
        std::memcpy(&second, rest, sizeof(second));
    }
    return DecodeAccess(first, second);
}

bool ImageRunner::Checked(const ThumbAccess& access) const
{
    if (access.coprocessor && (rules_ & kRuleFpuOff) != 0U) {
        return true;
    }
    if (!access.memory || access.alignment == Alignment::kNever ||
        (access.alignment == Alignment::kTrapping && (rules_ & kRuleTrapUnaligned) == 0U)) {
        return false;
    }
    // SP is always word-aligned, and the PC's literal base too: only the offset can move them.
    const bool aligned_base = access.base == 13U || access.base == 15U;
    return !aligned_base || access.index >= 0 ||
           (static_cast<uint32_t>(access.offset) & (access.unit - 1U)) != 0U;
}

void ImageRunner::Watch(uint32_t address)
{
    if (watched_.insert(address).second) {
        core_->WatchInstruction(address);
    }
}

template <typename Use>
void ImageRunner::ForEachChecked(uint32_t address, uint32_t bytes, Use&& use) const
{
    // The IT state the block begins in (a block may begin inside an IT block after an
    // exception return).
    const uint32_t xpsr = core_->Reg(UC_ARM_REG_XPSR);
    auto it_state = static_cast<uint8_t>(((xpsr >> 8U) & 0xFCU) | ((xpsr >> 25U) & 3U));
    uint32_t written = 0U;  // the registers the instructions before may have written
    for (uint32_t offset = 0U; offset + 2U <= bytes;) {
        uint32_t length = 2U;
        const ThumbAccess access = Decode(address + offset, length);
        if (Checked(access)) {
            uint32_t reads = access.base == 15U ? 0U : 1U << access.base;
            if (access.index >= 0) {
                reads |= 1U << static_cast<uint32_t>(access.index);
            }
            const bool fpu_off = access.coprocessor && (rules_ & kRuleFpuOff) != 0U;
            use(address + offset, access, it_state,
                it_state == 0U && !fpu_off && (reads & written) == 0U);
        }
        uint16_t first = 0U;
        uint16_t second = 0U;
        if (const uint8_t* code = core_->Code(address + offset, 2U)) {
            std::memcpy(&first, code, sizeof(first));
        }
        if (length == 4U) {
            if (const uint8_t* code = core_->Code(address + offset + 2U, 2U)) {
                std::memcpy(&second, code, sizeof(second));
            }
        }
        written |= RegistersWritten(first, second);
        it_state = ItOpened(first) != 0U ? ItOpened(first) : ItAdvance(it_state);
        offset += length;
    }
}

bool ImageRunner::WatchBlock(uint32_t address, uint32_t bytes, EarlyChecks* early)
{
    bool any = false;
    ForEachChecked(address, bytes,
                   [&](uint32_t at, const ThumbAccess& access, uint8_t it_state, bool at_start) {
                       if (early != nullptr && at_start && early->count < kEarlyChecksPerBlock) {
                           early->checks[early->count++] = EarlyCheck{at, access};
                           return;
                       }
                       any = true;
                       Watch(at);
                       if (it_state != 0U) {
                           conditions_[at] = ItCondition(it_state);
                       }
                   });
    return any;
}

EarlyChecks ImageRunner::FreshEarlyChecks(uint32_t address, uint32_t bytes) const
{
    EarlyChecks early;
    ForEachChecked(address, bytes,
                   [&early](uint32_t at, const ThumbAccess& access, uint8_t, bool at_start) {
                       if (at_start && early.count < kEarlyChecksPerBlock) {
                           early.checks[early.count++] = EarlyCheck{at, access};
                       }
                   });
    return early;
}

void ImageRunner::Rewatch()
{
    core_->UnwatchInstructions();
    watched_.clear();
    conditions_.clear();
    ram_checked_.clear();
    early_checks_.clear();
    ++generation_;
    rules_ = Rules();
    rules_changed_ = false;
    core_->Retranslate(0U, kFlashBytes);  // the flash's alias at 0
    core_->Retranslate(kFlashBase, kFlashBase + kFlashBytes);
    core_->Retranslate(kSramBase, kSramBase + kSramBytes);
}

bool ImageRunner::PassEarlyChecks(EarlyChecks& early)
{
    bool pass = true;
    for (uint32_t check = 0U; check < early.count; ++check) {
        EarlyCheck& at = early.checks[check];
        if (at.watched) {
            continue;
        }
        const uint32_t start =
            AccessStart(at.access, at.address, [this](uint8_t reg) { return core_->CoreReg(reg); });
        if ((start & (at.access.unit - 1U)) != 0U) {
            // It may fault when it runs: the watch finds out, at the instruction.
            Watch(at.address);
            at.watched = true;
            pass = false;
        }
    }
    return pass;
}

void ImageRunner::OnInstruction(uint32_t address)
{
    if (watched_.count(address) == 0U || instruction_fault_) {
        return;
    }
    if (const auto condition = conditions_.find(address);
        condition != conditions_.end() &&
        !ConditionPassed(condition->second, core_->Reg(UC_ARM_REG_XPSR))) {
        return;  // an IT block's instruction that does not run
    }
    uint32_t bytes = 2U;
    const ThumbAccess access = Decode(address, bytes);
    bool fault = false;
    if (access.coprocessor && (rules_ & kRuleFpuOff) != 0U) {
        instruction_fault_kind_ = Fault::kNoCoprocessor;
        fault = true;
    } else if (access.memory) {
        const uint32_t start =
            AccessStart(access, address, [this](uint8_t reg) { return core_->CoreReg(reg); });
        if ((start & (access.unit - 1U)) != 0U) {
            instruction_fault_kind_ = Fault::kUnaligned;
            fault = true;
        }
    }
    if (fault) {
        instruction_fault_ = true;
        instruction_fault_pc_ = address;
        core_->RequestStop();
    }
}

bool ImageRunner::FaultingInstruction(uint32_t address, uint32_t& pc) const
{
    const uint32_t apsr = core_->Reg(UC_ARM_REG_XPSR);
    uint8_t it_state = 0U;
    for (uint32_t offset = 0U; offset + 2U <= block_bytes_;) {
        const uint32_t at = block_address_ + offset;
        uint32_t length = 2U;
        const ThumbAccess access = Decode(at, length);
        const bool runs = it_state == 0U || ConditionPassed(ItCondition(it_state), apsr);
        if (access.memory && runs) {
            const uint32_t start =
                AccessStart(access, at, [this](uint8_t reg) { return core_->CoreReg(reg); });
            if (address - start < access.bytes) {
                pc = at;
                return true;
            }
        }
        uint16_t first = 0U;
        if (const uint8_t* code = core_->Code(at, 2U)) {
            std::memcpy(&first, code, sizeof(first));
        }
        it_state = ItOpened(first) != 0U ? ItOpened(first) : ItAdvance(it_state);
        offset += length;
    }
    return false;
}

void ImageRunner::ClocksChanged()
{
    const uint64_t hclk = sim::TheBoard().rcc.Clocks().hclk_hz;
    ticks_per_cycle_ = hclk != 0U ? sim::kTicksPerSecond / hclk : 0U;
}

CachedBlock& ImageRunner::Timing(uint32_t address, uint32_t bytes)
{
    const uint32_t flash_address = address < kFlashBytes ? address + kFlashBase : address;
    const bool in_flash = flash_address >= kFlashBase && flash_address - kFlashBase < kFlashBytes;
    CachedBlock& cached = in_flash ? flash_blocks_[(flash_address - kFlashBase) / 2U] : scratch_;
    if (in_flash && cached.bytes == bytes) {
        return cached;
    }
    cached = TimeBlockAt(address, bytes, in_flash, flash_address);
    return cached;
}

CachedBlock ImageRunner::TimeBlockAt(uint32_t address, uint32_t bytes, bool in_flash,
                                     uint32_t flash_address) const
{
    CachedBlock cached;
    const uint8_t* code = core_->Code(address, bytes);
    if (code == nullptr) {
        return cached;
    }
    const BlockTiming timing = TimeBlock(code, bytes, address);
    uint16_t first = 0;
    uint16_t second = 0;
    std::memcpy(&first, code, sizeof(first));
    if (bytes >= 4U) {
        std::memcpy(&second, code + 2, sizeof(second));
    }
    cached.bytes = bytes;
    cached.cycles = timing.cycles;
    cached.lines = in_flash ? (flash_address + bytes - 1U) / kFlashLineBytes -
                                  flash_address / kFlashLineBytes + 1U
                            : 0U;
    cached.branch = timing.ends_in_branch;
    cached.halt = first == kBranchToSelf || (first == kNop && second == kBranchBackOverNop);
    cached.special = cached.halt || (tick_address_ != 0U &&
                                     (address == get_tick_address_ || address == main_address_));
    return cached;
}

void ImageRunner::OnBlock(uint32_t address, uint32_t bytes)
{
    // Where a stop here goes on from, and the block a failed access belongs to: with
    // instruction hooks the engine's PC after a stop may lag behind the block.
    block_address_ = address;
    block_bytes_ = bytes;
    if (exceptions_->AnyPending() && exceptions_->Preempting() != 0U) {
        interrupt_stop_ = true;
        core_->RequestStop();
        return;
    }
    if (rules_changed_) {
        rewatch_stop_ = true;
        core_->RequestStop();
        return;
    }
    CachedBlock& cached = Timing(address, bytes);
    const bool in_flash = &cached != &scratch_;
    if (in_flash ? cached.checked != generation_ : ram_checked_.count({address, bytes}) == 0U) {
        if (in_flash) {
            cached.checked = generation_;
        } else {
            ram_checked_.insert({address, bytes});
        }
        EarlyChecks early;
        const bool watched = WatchBlock(address, bytes, in_flash ? &early : nullptr);
        if (early.count != 0U) {
            early_checks_.push_back(early);
            cached.early = static_cast<uint32_t>(early_checks_.size());
        } else if (in_flash) {
            cached.early = 0U;
        }
        // Translated before its watches, perhaps: once more, with them.
        if (watched) {
            retranslate_stop_ = true;
            core_->RequestStop();
            return;
        }
    }
    if (in_flash && cached.early != 0U && !PassEarlyChecks(early_checks_[cached.early - 1U])) {
        retranslate_stop_ = true;
        core_->RequestStop();
        return;
    }
    if (cached.special && tick_address_ != 0U) {
        if (address == get_tick_address_) {
            ReadTick();
        }
        if (address == main_address_) {
            core_->WriteWord(tick_address_, options_.tick_start);  // as the host build's starts
        }
    }
    timing_.OnBlock(address, sim::TheBoard().Now(), [this](int which) {
        return core_->Reg(which == FunctionTiming::kStackPointer ? UC_ARM_REG_SP : UC_ARM_REG_LR);
    });
    if (cached.halt) {
        Platform_HaltForever();
    }
    if (cached.acr != acr_) {
        WorkOutCycles(cached);
    }
    if constexpr (sim::kSimAudit) {
        if (in_flash) {
            AuditBlock(cached, address, bytes);
        }
    }
    const bool taken = last_branch_ && address != last_fall_through_;
    last_branch_ = cached.branch;
    last_fall_through_ = address + bytes;
    Pass(taken ? cached.taken_cycles : cached.fall_cycles);
}

void ImageRunner::AuditBlock(const CachedBlock& cached, uint32_t address, uint32_t bytes) const
{
    const auto costs = [](const CachedBlock& block) {
        return std::array<uint32_t, 9>{block.bytes,  block.cycles,      block.lines,
                                       block.branch, block.halt,        block.special,
                                       block.acr,    block.fall_cycles, block.taken_cycles};
    };
    sim::AuditKept("image block timing", costs(cached), [&] {
        const uint32_t flash_address = address < kFlashBytes ? address + kFlashBase : address;
        CachedBlock fresh = TimeBlockAt(address, bytes, true, flash_address);
        WorkOutCycles(fresh);
        return costs(fresh);
    });
    static const EarlyChecks kNone;
    sim::AuditKept("image block early checks",
                   cached.early != 0U ? early_checks_[cached.early - 1U] : kNone,
                   [&] { return FreshEarlyChecks(address, bytes); });
}

void ImageRunner::WorkOutCycles(CachedBlock& block) const
{
    const uint32_t latency = acr_ & FLASH_ACR_LATENCY_Msk;
    uint32_t fall = block.cycles;
    uint32_t taken = block.cycles + kBranchRefillCycles;
    if (block.lines > 0U && (acr_ & FLASH_ACR_ICEN) == 0U) {
        // Without the cache every line waits; with the prefetch only a branch's new one.
        if ((acr_ & FLASH_ACR_PRFTEN) == 0U) {
            fall += block.lines * latency;
            taken += block.lines * latency;
        } else {
            taken += latency;
        }
    }
    block.acr = acr_;
    block.fall_cycles = fall;
    block.taken_cycles = taken;
}

void ImageRunner::CheckStackReserve(uint32_t pc)
{
    uint32_t value = kStackPaint;
    if (reserve_guard_ == 0U || reserve_broken_ || !core_->ReadWord(reserve_guard_, value) ||
        value == kStackPaint) {
        return;
    }
    uint32_t heap_end = 0U;
    const uint32_t heap_end_variable = SymbolAddress("__sbrk_heap_end");
    if (heap_end_variable != 0U && core_->ReadWord(heap_end_variable, heap_end) &&
        heap_end > reserve_guard_) {
        return;  // the heap's own word
    }
    reserve_broken_ = true;
    const std::string rule =
        "the stack went below its " + std::to_string(SymbolAddress("_Min_Stack_Size")) +
        "-byte reserve, into the heap's room (PC " + Describe(image_, pc) + ")";
    sim::BreakRule(reserve_guard_, "stack", rule);
}

bool ImageRunner::Take(uint32_t number, uint32_t& pc)
{
    CheckStackReserve(pc);
    if (!exceptions_->Enter(number, pc)) {
        if (number == kExceptionHardFault || number == kExceptionNmi) {
            LockUp(pc, "the frame of HardFault or NMI stacked outside the SRAM");
        }
        return TakeFault(Fault::kStacking, 0U, pc, "a frame stacked outside the SRAM");
    }
    const uint32_t vector = exceptions_->Vector(number);
    if ((vector & 1U) == 0U) {
        return TakeFault(Fault::kInvalidState, 0U, pc, "a vector without the Thumb bit");
    }
    pc = vector & ~1U;
    last_branch_ = false;
    Pass(kEntryCycles);
    return true;
}

bool ImageRunner::TakeFault(Fault fault, uint32_t address, uint32_t& pc, const char* what,
                            bool precise)
{
    const uint32_t number = exceptions_->RaiseFault(fault, address);
    sim::ScbModel& scb = sim::TheBoard().Scb();
    // A failed access that no load or store of its block reaches from the registers keeps
    // its block's start as the PC.
    std::fprintf(stderr, "oryx-sim: the image faulted: %s %s %s", what,
                 precise ? "at PC" : "in the code from PC", Describe(image_, pc).c_str());
    if (fault == Fault::kPreciseBusError) {
        std::fprintf(stderr, ", address 0x%08" PRIx32, address);
    }
    std::fprintf(stderr, "; %s (CFSR 0x%08" PRIx32 ", HFSR 0x%08" PRIx32 ")\n",
                 number == kExceptionHardFault    ? "HardFault"
                 : number == kExceptionBusFault   ? "BusFault"
                 : number == kExceptionUsageFault ? "UsageFault"
                                                  : "no handler can be taken",
                 scb.Peek(offsetof(SCB_Type, CFSR)), scb.Peek(offsetof(SCB_Type, HFSR)));
    if (number == 0U) {
        LockUp(pc, "a fault where HardFault cannot be taken");
    }
    return Take(number, pc);
}

void ImageRunner::LockUp(uint32_t pc, const char* why)
{
    std::fprintf(stderr, "oryx-sim: the processor locked up at PC %s: %s\n",
                 Describe(image_, pc).c_str(), why);
    Platform_HaltForever();
}

uint32_t ImageRunner::SymbolAddress(const char* name) const
{
    const ElfSymbol* symbol = FindSymbol(image_, name);
    return symbol != nullptr ? symbol->address : 0U;
}

void ImageRunner::PaintStack()
{
    // From the heap's start (the linker's _end) to the initial stack pointer: what the
    // start-up code leaves alone.
    const uint32_t bottom = SymbolAddress("_end");
    const uint32_t top = SymbolAddress("_estack");
    for (uint32_t word = (bottom + 3U) & ~3U; bottom != 0U && word + 4U <= top; word += 4U) {
        core_->WriteWord(word, kStackPaint);
    }
    const uint32_t reserve = SymbolAddress("_Min_Stack_Size");
    if (bottom != 0U && reserve != 0U && top - bottom > reserve + 4U) {
        reserve_guard_ = top - reserve - 4U;
    }
}

void ImageRunner::ReportStack() const
{
    const uint32_t bottom = SymbolAddress("_end");
    const uint32_t top = SymbolAddress("_estack");
    const uint32_t reserve = SymbolAddress("_Min_Stack_Size");
    const uint32_t heap_end_variable = SymbolAddress("__sbrk_heap_end");
    if (bottom == 0U || top <= bottom) {
        std::fprintf(stderr, "oryx-sim: stack: the image names no _end and _estack\n");
        return;
    }
    // Above the heap's present end, the lowest word the stack changed.
    uint32_t heap_end = 0U;
    if (heap_end_variable == 0U || !core_->ReadWord(heap_end_variable, heap_end) ||
        heap_end < bottom || heap_end > top) {
        heap_end = bottom;
    }
    uint32_t deepest = top;
    for (uint32_t word = (heap_end + 3U) & ~3U; word + 4U <= top; word += 4U) {
        uint32_t value = 0U;
        if (core_->ReadWord(word, value) && value != kStackPaint) {
            deepest = word;
            break;
        }
    }
    std::fprintf(stderr,
                 "oryx-sim: stack: deepest 0x%08" PRIx32 ", %" PRIu32 " bytes of the %" PRIu32
                 "-byte reserve\n",
                 deepest, top - deepest, reserve);
}

void ImageRunner::Run()
{
    sim::Board& board = sim::TheBoard();
    board.ResetModels(true);
    board.SetSysTickHandler(&OnSysTickRequest);
    board.SetBusErrorListener(&OnBusError);
    board.SetNmiListener(&RequestNmi);
    ClocksChanged();
    rules_ = Rules();
    uint32_t stack = 0;
    uint32_t pc = 0;
    std::memcpy(&stack, image_.flash.data(), sizeof(stack));
    std::memcpy(&pc, image_.flash.data() + 4, sizeof(pc));
    core_->SetReg(UC_ARM_REG_MSP, stack);
    PaintStack();
    pc &= ~1U;
    for (;;) {
        const CoreStop stop = core_->Run(pc);
        pc = core_->Reg(UC_ARM_REG_PC);
        switch (stop) {
            case CoreStop::kRequested:
                if (std::exchange(bus_error_stop_, false)) {
                    TakeDataFault(pc, "a bus error of a load or store");
                } else if (std::exchange(instruction_fault_, false)) {
                    pc = instruction_fault_pc_;
                    TakeFault(instruction_fault_kind_, 0U, pc,
                              instruction_fault_kind_ == Fault::kUnaligned
                                  ? "an unaligned access (UsageFault UNALIGNED)"
                                  : "an FPU instruction with CP10 and CP11 off in CPACR "
                                    "(UsageFault NOCP)");
                } else if (std::exchange(rewatch_stop_, false)) {
                    pc = block_address_;
                    Rewatch();
                } else if (std::exchange(retranslate_stop_, false)) {
                    pc = block_address_;
                    core_->Retranslate(block_address_, block_address_ + block_bytes_);
                } else if (std::exchange(interrupt_stop_, false)) {
                    pc = block_address_;
                    const uint32_t number = exceptions_->Preempting();
                    if (number != 0U) {
                        Take(number, pc);
                    }
                }
                break;
            case CoreStop::kExceptionReturn:
                if (!exceptions_->Return(pc | 1U, pc)) {
                    LockUp(pc, "an exception return that fits no active exception");
                }
                pc &= ~1U;
                last_branch_ = false;
                Pass(kReturnCycles);
                break;
            case CoreStop::kUnmappedAccess:
                bus_error_stop_ = false;  // set by the register access that found no block
                TakeDataFault(pc, "an access to an unmapped address");
                break;
            case CoreStop::kUnmappedFetch:
                TakeFault(Fault::kInstructionBusError, pc, pc,
                          "an instruction fetch from an unmapped address");
                break;
            case CoreStop::kUndefined:
                TakeFault(Fault::kUndefined, 0U, pc, "an undefined instruction");
                break;
            case CoreStop::kOther:
                LockUp(pc, "an exception the bench does not model");
        }
    }
}

}  // namespace

void RunImage(LoadedImage image, const ImageRunOptions& options)
{
    static ImageRunner runner(std::move(image), options);
    g_runner = &runner;
    if (options.report_stack) {
        std::atexit([] {
            g_runner->ReportStack();
            g_runner->ReportTiming();
        });
    }
    runner.Run();
}

bool ReadImageMemory(uint32_t address, void* out, uint32_t bytes)
{
    std::memset(out, 0, bytes);
    return g_runner != nullptr && g_runner->ReadSram(address, out, bytes);
}

void RequestNmi()
{
    if (g_runner != nullptr) {
        g_runner->Pend(kExceptionNmi);
    }
}

}  // namespace image
