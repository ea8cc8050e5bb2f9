// The simulated board's state: virtual time and its events, the bus that maps register
// blocks to their models, the processor's interrupt mask and the SysTick entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "board_wiring.h"
#include "busy_wait.h"
#include "event_queue.h"
#include "kept.h"
#include "models/adc1_injected.h"
#include "models/advanced_timer.h"
#include "models/cycle_counter.h"
#include "models/enc14_sensor.h"
#include "models/gpio.h"
#include "models/rcc.h"
#include "models/spi1.h"
#include "models/syscfg.h"
#include "models/system_control.h"
#include "models/systick.h"
#include "models/usart.h"
#include "sim/board.h"

namespace sim {

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Reset: time back to 0, every model at its reset state. A full reset drops every
    // scheduled event and what the host has sent; the reset that starts the firmware
    // keeps the events of the bench and the wire.
    void ResetModels(bool keep_outside);

    Ticks Now() const { return now_; }
    void ScheduleAt(Ticks at, EventAction&& action, EventQueue::Kind kind, Model* owner = nullptr)
    {
        events_.Push(at, std::move(action), kind, owner);
    }
    // An event whose action is set at once, where it is kept.
    EventAction& AddEvent(Ticks at, EventQueue::Kind kind, Model* owner)
    {
        return events_.Add(at, kind, owner);
    }
    // Runs every event due by `target` in time order; time then stands at `target`. Most
    // register accesses find nothing due.
    void RunUntil(Ticks target)
    {
        if (events_.NextTime() <= target) {
            RunEventsUntil(target);
        }
        now_ = std::max(now_, target);
    }
    // Lets time jump to the next event and runs what is due then; false if none is left.
    bool RunToNextEvent();
    // Lets time run to the next event that is not a look of the bench (looks on the way
    // run too); without one, to the next look. False if no event is left.
    bool RunToNextChange();

    uint32_t Read(const void* reg, uint8_t size);
    // The program's word reads. The common ones (a word the table lets take the short way,
    // no event due during the access) take the short way here, which calls out only at
    // its end; every other one takes Read's.
    uint32_t Read32(const void* reg)
    {
        const uintptr_t word = ShortWord(reg);
        const Ticks target = now_ + access_cost_;
        if (word >= short_words_ || events_.NextTime() <= target) {
            return Read(reg, 4U);
        }
        const IndexEntry& entry = index_[word];
        if constexpr (kSimAudit) {
            AuditShortWay(word);
        }
        return entry.short_way(*this, reg, entry, target);
    }
    void Write(void* reg, uint32_t value, uint8_t size);
    // The program's word writes: the short way as Read32's, for a word the table lets
    // take it with no event due during the access.
    void Write32(void* reg, uint32_t value) { ShortWrite(reg, value); }
    // The program's byte reads and writes: the short way of a byte at a word's start (a
    // data register's, SPI1's DR say) that is no time source, else Read's and Write's.
    uint8_t Read8(const void* reg)
    {
        const uintptr_t word = ShortWord(reg);
        const Ticks target = now_ + access_cost_;
        if (word >= short_words_ || events_.NextTime() <= target) {
            return static_cast<uint8_t>(Read(reg, 1U));
        }
        const IndexEntry entry = index_[word];
        if (entry.short_read == kReadAsked || entry.short_read == kReadCycleCount) {
            return static_cast<uint8_t>(Read(reg, 1U));
        }
        if constexpr (kSimAudit) {
            AuditShortWay(word);
        }
        PassShortAccess(target);
        busy_wait_.OnUntimedAccess();
        busy_wait_.OnOtherRead();
        return entry.block->model->Read8(entry.offset);
    }
    void Write8(void* reg, uint8_t value) { ShortWrite(reg, value); }
    void TickRead();
    uint64_t Accesses() const { return busy_wait_.Accesses(); }

    void StartLog();
    std::vector<RegisterAccess> StopLog();

    void SetSysTickHandler(void (*handler)()) { systick_handler_ = handler; }
    void SetInterruptsMasked(bool masked);
    void Halt();
    // The processor's next register access comes `duration` later.
    void Stall(Ticks duration)
    {
        stall_ += duration;
        UpdateShortWords();
    }
    // ... and right after each of the next `count` reads of `reg`.
    void StallAfterReads(const void* reg, Ticks duration, uint32_t count)
    {
        stall_reg_ = reg;
        stall_per_read_ = duration;
        stall_reads_ = count;
        UpdateWatched();
    }
    bool Halted() const { return halted_; }
    // The processor takes a HardFault right after its next read of `reg` (null: none).
    void HardFaultAtRead(const void* reg)
    {
        fault_reg_ = reg;
        UpdateWatched();
    }
    void SetHardFaultHandler(void (*handler)()) { hardfault_handler_ = handler; }
    void SetNmiHandler(void (*handler)()) { nmi_handler_ = handler; }
    // For a processor that takes its faults itself (the board image's emulated core):
    // the fault TakeHardFaultAtRead arms makes that read a bus error, told here at the
    // read, which then returns. Null: the HardFault handler is entered as above.
    void SetBusErrorListener(void (*listener)()) { bus_error_listener_ = listener; }
    // Likewise the NMI: told once when it comes (the core enters the image's handler),
    // instead of the NMI handler being called here.
    void SetNmiListener(void (*listener)()) { nmi_listener_ = listener; }

    // The register blocks at their addresses on the chip, for a program that addresses
    // them there (the board image): `host` is what Read and Write take for `base`.
    struct ChipBlock {
        uint32_t base;
        uint32_t size;
        void* host;
    };
    std::vector<ChipBlock> ChipBlocks() const;
    // The processor's system registers as the program set them (priorities, VTOR, the
    // fault status), for the exception logic of an emulated core; no bus access.
    ScbModel& Scb() { return scb_; }
    NvicModel& Nvic() { return nvic_; }
    void SetHaltObserver(std::function<void()> observer) { halt_observer_ = std::move(observer); }

    GpioModel* Port(unsigned port);
    // A plant was installed: it learns the bridge's present state.
    void PlantChanged();

    // The faults the models see: those of whoever runs the board (SetFaults), else none.
    BoardFaults* faults = &no_faults_;
    BoardFaults* NoFaults() { return &no_faults_; }
    RccModel rcc;
    UsartModel usart2;

private:
    // What a word of a block is to the bus: read to wait on it, or read for the time.
    static constexpr uint8_t kWordPollable = 1U;
    static constexpr uint8_t kWordTimeSource = 2U;
    // The block of each word from index_begin_ on, what the word is, its offset in the
    // block, how a word read takes it and whether a word write may take the short way:
    // while the block's clock runs and no warning of it is outstanding, a word read's way
    // and the write's; else Read's and Write's (see BuildBlockIndex).
    struct IndexEntry;
    // A word read's way once the table has let it take the short way (see Read32).
    using ShortReadWay = uint32_t (*)(Board& board, const void* reg, const IndexEntry& entry,
                                      Ticks target);
    struct Block {
        uintptr_t begin;
        std::size_t size;
        uint32_t base;
        const char* name;
        Model* model;
        // The model's words when its reads give them as stored (StorageModel's Read), or
        // null: the bus then reads them itself.
        const uint32_t* stored;
        // What the model says of itself as it is mapped: what its writes reach, which
        // status word a wait polls most (kNoHotStatus: none) and how the bus reads it in
        // place, and whether it is the cycle counter.
        WriteReach reach;
        uint32_t hot_status;
        ShortReadWay hot_way;
        uint32_t (*hot_status_of)(const Model& model);
        bool cycle_counter;
        bool warned_unclocked;
        bool clocked;  // the model's IsClocked, kept as RCC's enables change
        // Whether the table lets its words take the short ways: clocked and no warning
        // of it outstanding (see RefreshShortWays).
        bool short_open;
        void* host;  // the block as a pointer (begin), for ChipBlocks
    };

    struct Found {
        Block* block;
        uint32_t offset;
        uint8_t word_kind;  // kWordPollable, kWordTimeSource or neither
    };

    // A word or byte write: the short way where the table lets it take it with no event
    // due during the access, else Write's.
    template <typename Value>
    void ShortWrite(void* reg, Value value)
    {
        const uintptr_t word = ShortWord(reg);
        const Ticks target = now_ + access_cost_;
        if (word >= short_words_ || events_.NextTime() <= target || !index_[word].short_write) {
            Write(reg, value, sizeof(Value));
            return;
        }
        const IndexEntry entry = index_[word];
        if constexpr (kSimAudit) {
            AuditShortWay(word);
        }
        PassShortAccess(target);
        busy_wait_.OnUntimedAccess();
        if constexpr (sizeof(Value) == 4U) {
            entry.block->model->Write(entry.offset, value);
        } else {
            entry.block->model->Write8(entry.offset, value);
        }
    }
    // What Access does when no event falls due during the access, no stall waits and the
    // block's clock runs: the short ways of Read32 and Write32.
    void PassShortAccess(Ticks target) { now_ = target; }
    // The table's word of `reg`, or a number past the table when `reg` is not aligned: its
    // two low bits rotate to the top.
    uintptr_t ShortWord(const void* reg) const
    {
        return std::rotr(reinterpret_cast<uintptr_t>(reg) - index_begin_, 2);
    }
    void RunEventsUntil(Ticks target);
    // A pin of the board's wiring on its port's model, and the timer's and SPI1's pins.
    WiredPin Wired(const BoardPin& pin);
    AdvancedTimerInstance Tim1Instance();
    Spi1Pins Spi1Wiring();
    // Each port tells the peripherals wired to it when its pins change.
    void ConnectPins();
    void SensorChipSelectChanged();
    // Adds a register block and its model to the bus, asking the model's class what the
    // bus reads in place: its stored words (a class that keeps StorageModel's Read), its
    // hot status word (kHotStatusOffset and HotStatus), whether it is the cycle counter.
    template <typename ModelType>
    void Map(const void* block, std::size_t size, uintptr_t base, const char* name,
             ModelType& model)
    {
        Block mapped = BlockOf(block, size, base, name, model);
        if constexpr (std::is_base_of_v<StorageModel, ModelType>) {
            if constexpr (std::is_same_v<decltype(&ModelType::Read),
                                         uint32_t (StorageModel::*)(uint32_t)>) {
                mapped.stored = model.StoredWords();
            }
        }
        if constexpr (requires { ModelType::kHotStatusOffset; }) {
            mapped.hot_status = ModelType::kHotStatusOffset;
            mapped.hot_way = &StatusWay<ModelType>;
            mapped.hot_status_of = [](const Model& hot) {
                return static_cast<const ModelType&>(hot).HotStatus();
            };
        }
        mapped.cycle_counter = std::is_base_of_v<DwtModel, ModelType>;
        blocks_.push_back(mapped);
    }
    static constexpr uint32_t kNoHotStatus = UINT32_MAX;
    static Block BlockOf(const void* block, std::size_t size, uintptr_t base, const char* name,
                         Model& model);
    Found Find(const void* reg)
    {
        const auto address = reinterpret_cast<uintptr_t>(reg);
        const uintptr_t word = (address - index_begin_) / 4U;
        if (word < block_index_.size()) {
            const IndexEntry entry = block_index_[word];
            if (entry.block != nullptr) {
                Block& block = *entry.block;
                const auto offset = static_cast<uint32_t>(address - block.begin);
                // The table holds the kinds of whole words; a byte inside one asks the
                // model.
                return Found{
                    &block, offset,
                    (offset & 3U) == 0U ? entry.word_kind : WordKind(*block.model, offset)};
            }
        }
        return Search(reg);
    }
    // Outside the table: the blocks asked one by one.
    [[gnu::cold]] Found Search(const void* reg);
    static uint8_t WordKind(const Model& model, uint32_t offset);
    uint8_t WordRead(const Block& block, uint32_t offset, uint8_t word_kind) const;
    void BuildBlockIndex();
    // The blocks' clocks follow RCC's enable bits, which only the program's writes to
    // RCC (and a reset) change.
    void RefreshClocks();
    // What every access of the program does first: its time passes. (The detector counts
    // it, as a time read or an untimed access.)
    void Access(Block& block, uint32_t offset)
    {
        if constexpr (kSimAudit) {
            AuditAccess(block);
        }
        Ticks target = now_ + access_cost_;
        if (stall_ != 0U) {
            target += std::exchange(stall_, Ticks{0});
            UpdateShortWords();
        }
        if (events_.NextTime() <= target) {
            RunEventsUntil(target);
            now_ = std::max(now_, target);
        } else {
            now_ = target;
        }
        if (!block.clocked) {
            AccessUnclocked(block, offset);
        } else if (block.warned_unclocked) {
            block.warned_unclocked = false;
            RefreshShortWays();  // its words take the short way again
        }
    }
    [[gnu::cold]] void AccessUnclocked(Block& block, uint32_t offset);
    // A read of a status register a wait may poll gave `value` (`waiting`: OnPoll said the
    // program waits on it): what the program sees once a wait has let time jump.
    uint32_t Poll(const void* reg, const Block& block, uint32_t offset, uint32_t value,
                  bool waiting);
    // The ends of the short ways that call out (nothing watches them): a cycle-counter read
    // with an event due during its time, a poll while the program waits.
    [[gnu::noinline]] uint32_t CycleCountAfterEvents(Ticks target);
    // A tick read's end with events due during its time (apart: the common one keeps no
    // registers), and what every tick read ends with once its time has passed.
    [[gnu::noinline]] void TickReadAfterEvents(Ticks target);
    void EndTickRead();
    [[gnu::noinline]] uint32_t WaitAfterPoll(const void* reg, const Block& block, uint32_t offset,
                                             uint32_t value);
    // The wait's jump, if it takes one (see WaitAfterPoll): true when time jumped. A long
    // wait with a time-out on the cycle counter takes bounded steps (busy_wait.h).
    bool WaitJumped(const Model& model)
    {
        const Ticks limit = busy_wait_.WaitJumpLimit(now_);
        if (limit != 0U) {
            RunUntil(std::min(events_.NextChangeTime(), now_ + limit));
            return true;
        }
        return (busy_wait_.TimeReadSincePoll() || model.HasPendingEvents()) && RunToNextChange();
    }
    // Whether a read needs WatchedRead: the log runs, a stall waits on reads or a fault is
    // armed.
    void UpdateWatched()
    {
        watched_ = logging_ || stall_reads_ > 0U || fault_reg_ != nullptr;
        UpdateShortWords();
    }
    // The short ways are for the common access: none while a read is watched or a stall
    // waits (Read and Write do what those need).
    void UpdateShortWords() { short_words_ = watched_ || stall_ != 0U ? 0U : index_words_; }
    // Which words take the short ways, as the blocks' clocks and warnings now stand.
    void RefreshShortWays();
    // What a read does when the log runs, a stall waits on reads or a fault is armed.
    [[gnu::cold]] void WatchedRead(const void* reg, const Block& block, uint32_t offset,
                                   uint32_t value, uint8_t size);
    void ClocksChanged();
    void CheckSupplyForClock();
    // The crystal stopped while it ran (see RccModel::CrystalStopped): the system break and
    // the NMI, or a chip without a clock; what the processor does is taken at the end of
    // the events that run now.
    void ClockFailed(bool detected);
    // The NMI, or the stop of a processor whose clock has gone, once their events have run.
    [[gnu::noinline]] void TakePendingException();
    void RequestSysTick();
    void DeliverSysTick();
    // Never returns, unless a bus-error listener takes the fault.
    void TakeHardFault();

    BoardFaults no_faults_;  // never set: nothing outside the board reaches it
    Ticks now_ = 0;
    EventQueue events_;
    Ticks access_cost_ = 0;

    StorageModel flash_;
    StorageModel pwr_;
    SyscfgModel syscfg_;
    StorageModel dbgmcu_;
    AdvancedTimerModel tim1_;
    Enc14Device sensor_;  // the angle sensor on SPI1
    Spi1Model spi1_;
    AdcCommonModel adc12_common_;
    GpioModel gpio_a_;
    GpioModel gpio_b_;
    GpioModel gpio_c_;
    GpioModel gpio_f_;
    Adc1Model adc1_;
    DwtModel dwt_;
    CoreDebugModel core_debug_;
    ScbModel scb_;
    SysTickModel systick_;
    NvicModel nvic_;

    std::vector<Block> blocks_;
    // How Read32 reads a word: Read's way (kReadAsked), the model's stored word or its
    // Read, each with the poll's bookkeeping or without, the cycle counter, or the status
    // word a wait polls most that its model names (SPI1's SR at every byte of the sensor's
    // exchange, USART2's ISR for the console), worked out in place with the poll's
    // bookkeeping.
    static constexpr uint8_t kReadAsked = 0U;
    static constexpr uint8_t kReadStored = 1U;
    static constexpr uint8_t kReadStoredPoll = 2U;
    static constexpr uint8_t kReadModel = 3U;
    static constexpr uint8_t kReadModelPoll = 4U;
    static constexpr uint8_t kReadCycleCount = 5U;
    static constexpr uint8_t kReadHotStatus = 6U;
    // WaitAfterPoll for a stored word, which it reads again in place.
    [[gnu::noinline]] uint32_t WaitAfterStoredPoll(const void* reg, const IndexEntry& entry,
                                                   uint32_t value);
    static uint32_t ReadAskedWay(Board& board, const void* reg, const IndexEntry& entry,
                                 Ticks target);
    // The cycle counter's way, kByShift while DwtModel::CountsByShift (see
    // RefreshCycleCountWay).
    template <bool kByShift>
    static uint32_t CycleCountWay(Board& board, const void* reg, const IndexEntry& entry,
                                  Ticks target);
    static uint32_t StoredWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target);
    static uint32_t StoredPollWay(Board& board, const void* reg, const IndexEntry& entry,
                                  Ticks target);
    static uint32_t ModelWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target);
    static uint32_t ModelPollWay(Board& board, const void* reg, const IndexEntry& entry,
                                 Ticks target);
    template <class ModelType>
    static uint32_t StatusWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target);
    // What a poll's short way does once it has read `value`.
    uint32_t PollRead(const void* reg, const IndexEntry& entry, uint32_t value);
    // The way of a kind of word read of `block`.
    ShortReadWay ShortWay(uint8_t read, const Block* block) const;
    // The cycle counter's word takes the way for the counter's present state: after every
    // change of the short ways, of the clock and of the counter's blocks (a write to DWT or
    // CoreDebug, which takes Write's way).
    void RefreshCycleCountWay();
    struct IndexEntry {
        // How a word read takes the short way: its way for short_read, called at once.
        ShortReadWay short_way;
        Block* block;  // null: none
        // The stored word a read gives (kReadStored, kReadStoredPoll) or the model it asks
        // (kReadModel, kReadModelPoll).
        union {
            const uint32_t* word;
            Model* model;
        } target;
        uint32_t offset;
        uint8_t word_kind;
        uint8_t read;
        uint8_t short_read;
        bool short_write;
    };
    // Under the audit, at each short way taken: the table's entry of `word` and its
    // block's clock are what the models' present state makes them, and the short way
    // gives what Read's would.
    [[gnu::noinline]] void AuditShortWay(uintptr_t word);
    // The same at each access that takes Read's or Write's way: the short ways are closed
    // only where a read is watched or a stall waits, and the block's clock is its model's.
    [[gnu::noinline]] void AuditAccess(const Block& block) const;

    static constexpr uintptr_t kBlockIndexMaxBytes = 1U << 20U;
    std::vector<IndexEntry> block_index_;
    uintptr_t index_begin_ = 0;
    const IndexEntry* index_ = nullptr;  // block_index_'s entries and their count
    uintptr_t index_words_ = 0U;
    uintptr_t short_words_ = 0U;               // index_words_, or 0 while no short way is taken
    IndexEntry* cycle_count_entry_ = nullptr;  // the cycle counter's word, if in the table

    // Accesses() after the last tick read: a register access since then ends the run of
    // tick reads, which TickRead tells the detector (the accesses need not).
    uint64_t tick_read_mark_ = 0;
    BusyWaitDetector busy_wait_;

    bool logging_ = false;
    bool watched_ = false;  // see UpdateWatched
    std::vector<RegisterAccess> log_;

    bool masked_ = false;
    bool systick_pending_ = false;
    bool in_systick_ = false;
    bool halted_ = false;
    Ticks stall_ = 0;
    const void* stall_reg_ = nullptr;
    Ticks stall_per_read_ = 0;
    uint32_t stall_reads_ = 0U;
    void (*systick_handler_)() = nullptr;
    const void* fault_reg_ = nullptr;
    void (*hardfault_handler_)() = nullptr;
    // The processor has an NMI to take, or has lost its clock, at the end of the events
    // that run now.
    bool exception_pending_ = false;
    bool unclocked_ = false;
    void (*nmi_handler_)() = nullptr;
    void (*bus_error_listener_)() = nullptr;
    void (*nmi_listener_)() = nullptr;
    std::function<void()> halt_observer_;
};

// The board: built before any other static object of the program (see
// simulated_board.cpp), so every register access finds it without asking whether it
// exists.
extern Board* const g_board;
inline Board& TheBoard()
{
    return *g_board;
}

}  // namespace sim
