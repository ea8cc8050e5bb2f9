#include "simulated_board.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/core.h"
#include "platform/hal.h"

namespace sim {

namespace {

// Processor cycles one register access costs: the load or store and the bus transfer.
constexpr uint64_t kAccessCycles = 3U;

}  // namespace

// Set as the board's construction starts: its models reset (and so ask for the time)
// while it is being built.
EventQueue* g_board_events = nullptr;
const Ticks* g_board_now = nullptr;

namespace {

// Built first, before the program's other static objects (101: the first priority a
// program may give), so none of them can reach a register or the time before it exists.
// It depends only on constants and on statics built at their first use.
[[gnu::init_priority(101)]] Board g_the_board;

}  // namespace

Board* const g_board = &g_the_board;

Board::Board()
    : rcc(faults),
      usart2(rcc, faults),
      flash_(sizeof(FLASH_TypeDef)),
      pwr_(sizeof(PWR_TypeDef)),
      dbgmcu_(sizeof(DBGMCU_TypeDef)),
      tim1_(rcc, Tim1Instance(), faults),
      spi1_(rcc, Spi1Wiring(), sensor_, faults),
      gpio_a_(0U,
              [this] { return rcc.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_GPIOAEN); }),
      gpio_b_(1U,
              [this] { return rcc.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_GPIOBEN); }),
      gpio_c_(2U,
              [this] { return rcc.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_GPIOCEN); }),
      gpio_f_(5U,
              [this] { return rcc.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_GPIOFEN); }),
      adc1_(rcc, adc12_common_, faults),
      core_debug_(dwt_),
      systick_([this] { RequestSysTick(); })
{
    g_board_events = &events_;
    g_board_now = &now_;
    flash_.SetWritableBits(offsetof(FLASH_TypeDef, ACR), FLASH_ACR_LATENCY_Msk | FLASH_ACR_PRFTEN |
                                                             FLASH_ACR_ICEN | FLASH_ACR_DCEN);
    pwr_.SetResetValue(offsetof(PWR_TypeDef, CR5), PWR_CR5_R1MODE);
    pwr_.SetClockGate(
        [this] { return rcc.Enabled(offsetof(RCC_TypeDef, APB1ENR1), RCC_APB1ENR1_PWREN); });
    syscfg_.SetClockGate(
        [this] { return rcc.Enabled(offsetof(RCC_TypeDef, APB2ENR), RCC_APB2ENR_SYSCFGEN); });
    adc12_common_.Watch(adc1_);
    adc12_common_.SetClockGate(
        [this] { return rcc.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_ADC12EN); });
    dbgmcu_.SetWritableBits(offsetof(DBGMCU_TypeDef, IDCODE), 0U);
    flash_.SetWriteReach(WriteReach::kSupply);
    pwr_.SetWriteReach(WriteReach::kSupply);

    Map(TIM1, sizeof(TIM_TypeDef), TIM1_BASE, "TIM1", tim1_);
    Map(ADC1, sizeof(ADC_TypeDef), ADC1_BASE, "ADC1", adc1_);
    Map(ADC12_COMMON, sizeof(ADC_Common_TypeDef), ADC12_COMMON_BASE, "ADC12_COMMON", adc12_common_);
    Map(USART2, sizeof(USART_TypeDef), USART2_BASE, "USART2", usart2);
    Map(SPI1, sizeof(SPI_TypeDef), SPI1_BASE, "SPI1", spi1_);
    Map(GPIOA, sizeof(GPIO_TypeDef), GPIOA_BASE, "GPIOA", gpio_a_);
    Map(GPIOB, sizeof(GPIO_TypeDef), GPIOB_BASE, "GPIOB", gpio_b_);
    Map(GPIOC, sizeof(GPIO_TypeDef), GPIOC_BASE, "GPIOC", gpio_c_);
    Map(GPIOF, sizeof(GPIO_TypeDef), GPIOF_BASE, "GPIOF", gpio_f_);
    Map(RCC, sizeof(RCC_TypeDef), RCC_BASE, "RCC", rcc);
    Map(FLASH, sizeof(FLASH_TypeDef), FLASH_R_BASE, "FLASH", flash_);
    Map(PWR, sizeof(PWR_TypeDef), PWR_BASE, "PWR", pwr_);
    Map(SYSCFG, sizeof(SYSCFG_TypeDef), SYSCFG_BASE, "SYSCFG", syscfg_);
    Map(DBGMCU, sizeof(DBGMCU_TypeDef), DBGMCU_BASE, "DBGMCU", dbgmcu_);
    Map(DWT, sizeof(DWT_Type), DWT_BASE, "DWT", dwt_);
    Map(CoreDebug, sizeof(CoreDebug_Type), CoreDebug_BASE, "CoreDebug", core_debug_);
    Map(SCB, sizeof(SCB_Type), SCB_BASE, "SCB", scb_);
    Map(SysTick, sizeof(SysTick_Type), SysTick_BASE, "SysTick", systick_);
    Map(NVIC, sizeof(NVIC_Type), NVIC_BASE, "NVIC", nvic_);

    BuildBlockIndex();
    rcc.SetClockListener([this] { ClocksChanged(); });
    rcc.SetClockFailureListener([this](bool detected) { ClockFailed(detected); });
    rcc.SetBoostModeProbe(
        [this] { return (pwr_.Peek(offsetof(PWR_TypeDef, CR5)) & PWR_CR5_R1MODE) == 0U; });
    ConnectPins();
    // ADC1's injected trigger input 0 (JEXTSEL) is TIM1's TRGO.
    adc1_.ConnectInjectedTrigger(kBoardWiring.adc1_injected_tim1_trgo, tim1_.Trgo());
    ResetModels(false);
}

WiredPin Board::Wired(const BoardPin& pin)
{
    return WiredPin{Port(pin.port), pin.port, pin.pin, pin.alternate};
}

AdvancedTimerInstance Board::Tim1Instance()
{
    AdvancedTimerInstance tim1{
        "TIM1", TIM1_BASE, offsetof(RCC_TypeDef, APB2ENR), RCC_APB2ENR_TIM1EN, {}};
    for (unsigned k = 0; k < 3U; ++k) {
        tim1.pins.high[k] = Wired(kBoardWiring.gate_high[k]);
        tim1.pins.low[k] = Wired(kBoardWiring.gate_low[k]);
    }
    tim1.pins.break_in = Wired(kBoardWiring.over_current);
    return tim1;
}

Spi1Pins Board::Spi1Wiring()
{
    return Spi1Pins{Wired(kBoardWiring.sensor_clock), Wired(kBoardWiring.sensor_data_out),
                    Wired(kBoardWiring.sensor_data_in)};
}

void Board::ConnectPins()
{
    // The timer hears only of its gate pins and its break input, the sensor of its chip
    // select; SPI1 of every change of its pins' port (see Spi1Model::PortChanged).
    for (const unsigned port : {0U, 1U, 2U, 5U}) {
        const auto pins_of = [port](std::initializer_list<BoardPin> wired) {
            uint16_t pins = 0U;
            for (const BoardPin& pin : wired) {
                if (pin.port == port) {
                    pins = static_cast<uint16_t>(pins | (1U << pin.pin));
                }
            }
            return pins;
        };
        const uint16_t tim1_pins =
            pins_of({kBoardWiring.gate_high[0], kBoardWiring.gate_high[1],
                     kBoardWiring.gate_high[2], kBoardWiring.gate_low[0], kBoardWiring.gate_low[1],
                     kBoardWiring.gate_low[2], kBoardWiring.over_current});
        const uint16_t spi1_pins = pins_of(
            {kBoardWiring.sensor_clock, kBoardWiring.sensor_data_out, kBoardWiring.sensor_data_in});
        const uint16_t chip_select = pins_of({kBoardWiring.sensor_chip_select});
        if (tim1_pins == 0U && spi1_pins == 0U && chip_select == 0U) {
            continue;
        }
        Port(port)->SetChangeListener([this, tim1_pins, spi1_pins, chip_select](uint16_t pins) {
            if ((pins & tim1_pins) != 0U) {
                tim1_.PinsChanged();
            }
            if (spi1_pins != 0U) {
                spi1_.PortChanged((pins & spi1_pins) != 0U);
            }
            // An unchanged chip select would tell the sensor what it knows.
            if ((pins & chip_select) != 0U) {
                SensorChipSelectChanged();
            }
        });
    }
}

void Board::SensorChipSelectChanged()
{
    // The sensor pulls its chip select up: only the pin driven low as an output selects it.
    const BoardPin& wire = kBoardWiring.sensor_chip_select;
    sensor_.ChipSelect(Port(wire.port)->DrivenLowAsOutput(wire.pin), now_);
}

Board::Block Board::BlockOf(const void* block, std::size_t size, uintptr_t base, const char* name,
                            Model& model)
{
    return Block{reinterpret_cast<uintptr_t>(block), size, static_cast<uint32_t>(base), name,
                 &model, nullptr, model.ReachOfWrites(), kNoHotStatus, nullptr, nullptr, false,
                 false, true, false,
                 // The register blocks are the program's objects, which it writes through
                 // (see reg.h).
                 const_cast<void*>(block)};
}

void Board::ResetModels(bool keep_outside)
{
    now_ = 0;
    if (keep_outside) {
        events_.ClearBoardEvents();
    } else {
        events_.Clear();
        usart2.ClearWire();
    }
    sensor_.Reset();
    for (Block& block : blocks_) {
        block.model->EventsDropped();
        block.model->Reset();
        block.warned_unclocked = false;
    }
    RefreshClocks();
    ClocksChanged();
    busy_wait_.Reset();
    tick_read_mark_ = 0;
    masked_ = false;
    systick_pending_ = false;
    in_systick_ = false;
    halted_ = false;
    exception_pending_ = false;
    unclocked_ = false;
    stall_ = 0;
    if (!keep_outside) {
        // A stall or a fault the bench asked for from reset outlives the firmware's start.
        stall_reads_ = 0U;
        fault_reg_ = nullptr;
    }
    UpdateWatched();
}

void Board::CheckSupplyForClock()
{
    CheckClockSupply(rcc.Clocks(), pwr_.Peek(offsetof(PWR_TypeDef, CR5)),
                     flash_.Peek(offsetof(FLASH_TypeDef, ACR)));
}

void Board::ClockFailed(bool detected)
{
    if (detected) {
        tim1_.SystemBreak();
    } else {
        BreakRule(RCC_BASE + offsetof(RCC_TypeDef, CR), "RCC CR",
                  "the crystal that clocks the system stopped with the clock security system "
                  "off (CSSON = 0): the chip has no clock, nothing runs, and TIM1's outputs and "
                  "break are not guaranteed (the manual requires the clock security system "
                  "with the break input's filter on)");
        unclocked_ = true;
    }
    exception_pending_ = true;
}

void Board::TakePendingException()
{
    exception_pending_ = false;
    if (unclocked_) {
        // Without a clock the processor runs no further instruction.
        std::fprintf(stderr, "sim: the board has no clock: the processor stops\n");
        Platform_HaltForever();
    }
    if (nmi_listener_ != nullptr) {
        nmi_listener_();
        return;
    }
    if (nmi_handler_ == nullptr) {
        std::fprintf(stderr, "sim: the processor took an NMI and no handler is set\n");
        std::abort();
    }
    // The exception entry, as a HardFault's; the NMI stays pending while CSSF is set.
    constexpr uint32_t kCifr = offsetof(RCC_TypeDef, CIFR);
    do {
        stall_ += 4U * access_cost_;
        UpdateShortWords();
        nmi_handler_();
    } while ((rcc.Peek(kCifr) & RCC_CIFR_CSSF) != 0U);
}

void Board::RefreshClocks()
{
    for (Block& block : blocks_) {
        block.clocked = block.model->IsClocked();
    }
    RefreshShortWays();
}

Board::ShortReadWay Board::ShortWay(uint8_t read, const Block* block) const
{
    switch (read) {
        case kReadCycleCount:
            return dwt_.CountsByShift() ? &CycleCountWay<true> : &CycleCountWay<false>;
        case kReadStored:
            return &StoredWay;
        case kReadStoredPoll:
            return &StoredPollWay;
        case kReadModel:
            return &ModelWay;
        case kReadModelPoll:
            return &ModelPollWay;
        case kReadHotStatus:
            return block->hot_way;
        default:
            return &ReadAskedWay;
    }
}

// The short ways of word reads: no event falls due during the access (Read32 has seen to
// it), so its time passes at once.
uint32_t Board::ReadAskedWay(Board& board, const void* reg, const IndexEntry& /*entry*/,
                             Ticks /*target*/)
{
    return board.Read(reg, 4U);
}

template <bool kByShift>
uint32_t Board::CycleCountWay(Board& board, const void* /*reg*/, const IndexEntry& /*entry*/,
                              Ticks target)
{
    // The read's extra time passes here too; only an event due during it calls out.
    const Ticks end = target + board.busy_wait_.OnCycleRead();
    if (board.events_.NextTime() <= end) {
        board.now_ = target;
        return board.CycleCountAfterEvents(end);
    }
    board.now_ = end;
    return kByShift ? board.dwt_.CountByShift(end) : board.dwt_.CountAt(end);
}

uint32_t Board::StoredWay(Board& board, const void* /*reg*/, const IndexEntry& entry, Ticks target)
{
    board.PassShortAccess(target);
    board.busy_wait_.OnUntimedAccess();
    board.busy_wait_.OnOtherRead();
    return *entry.target.word;
}

uint32_t Board::StoredPollWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target)
{
    board.PassShortAccess(target);
    board.busy_wait_.OnUntimedAccess();
    const uint32_t value = *entry.target.word;
    if (board.busy_wait_.OnPoll(reg, value)) {
        return board.WaitAfterStoredPoll(reg, entry, value);
    }
    board.busy_wait_.EndPoll(reg, value);
    return value;
}

uint32_t Board::ModelWay(Board& board, const void* /*reg*/, const IndexEntry& entry, Ticks target)
{
    board.PassShortAccess(target);
    board.busy_wait_.OnUntimedAccess();
    board.busy_wait_.OnOtherRead();
    return entry.target.model->Read(entry.offset);
}

uint32_t Board::ModelPollWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target)
{
    board.PassShortAccess(target);
    board.busy_wait_.OnUntimedAccess();
    return board.PollRead(reg, entry, entry.target.model->Read(entry.offset));
}

template <class ModelType>
uint32_t Board::StatusWay(Board& board, const void* reg, const IndexEntry& entry, Ticks target)
{
    board.PassShortAccess(target);
    board.busy_wait_.OnUntimedAccess();
    const auto& model = static_cast<const ModelType&>(*entry.target.model);
    return board.PollRead(reg, entry, model.HotStatus());
}

uint32_t Board::PollRead(const void* reg, const IndexEntry& entry, uint32_t value)
{
    return Poll(reg, *entry.block, entry.offset, value, busy_wait_.OnPoll(reg, value));
}

void Board::RefreshShortWays()
{
    // Most writes to RCC change no block's clock: the table then stays as it is.
    bool changed = false;
    for (Block& block : blocks_) {
        const bool open = block.clocked && !block.warned_unclocked;
        changed = changed || open != block.short_open;
        block.short_open = open;
    }
    if (changed) {
        for (IndexEntry& entry : block_index_) {
            const bool open = entry.block != nullptr && entry.block->short_open;
            entry.short_read = open ? entry.read : kReadAsked;
            entry.short_way = ShortWay(entry.short_read, entry.block);
            // A write that reaches beyond its block takes Write's way, which sees to it.
            entry.short_write = open && entry.block->reach == WriteReach::kBlock;
        }
    }
}

void Board::AuditAccess(const Block& block) const
{
    const bool watched = logging_ || stall_reads_ > 0U || fault_reg_ != nullptr;
    const char* stale = nullptr;
    if (watched_ != watched || short_words_ != (watched || stall_ != 0U ? 0U : index_words_)) {
        stale = "bus short ways open";
    } else if (block.clocked != block.model->IsClocked()) {
        stale = "bus block clock";
    } else if (index_words_ != 0U &&
               block.short_open != (block.clocked && !block.warned_unclocked)) {
        stale = "bus word table";
    }
    if (stale != nullptr) {
        static char name[96];
        std::snprintf(name, sizeof(name), "%s (%s)", stale, block.name);
        KeptValueStale(name);
    }
}

void Board::AuditShortWay(uintptr_t word)
{
    // What a word is and how it is read when open are its model's for good (the table's
    // build); what the clocks, the warnings and the cycle counter make of them is kept.
    const IndexEntry& entry = index_[word];
    if (entry.block == nullptr) {
        KeptValueStale("bus word table (a word in no block takes a short way)");
    }
    const Block& block = *entry.block;
    const bool clocked = block.model->IsClocked();
    const bool open = clocked && !block.warned_unclocked;
    const char* stale = nullptr;
    const bool watched = logging_ || stall_reads_ > 0U || fault_reg_ != nullptr;
    if (watched_ != watched || watched || stall_ != 0U) {
        stale = "bus short ways open";  // a watched read or a stall takes Read's way
    } else if (block.clocked != clocked) {
        stale = "bus block clock";
    } else if (block.short_open != open || entry.short_read != (open ? entry.read : kReadAsked) ||
               entry.short_write != (open && block.reach == WriteReach::kBlock)) {
        stale = "bus word table";
    } else if (entry.short_way != ShortWay(entry.short_read, &block)) {
        stale = "bus short way";
    }
    if (stale != nullptr) {
        static char name[96];
        std::snprintf(name, sizeof(name), "%s (%s at offset 0x%03x)", stale, block.name,
                      static_cast<unsigned>(entry.offset));
        KeptValueStale(name);
    }
}

void Board::RefreshCycleCountWay()
{
    if (cycle_count_entry_ != nullptr) {
        cycle_count_entry_->short_way =
            ShortWay(cycle_count_entry_->short_read, cycle_count_entry_->block);
    }
}

void Board::ClocksChanged()
{
    CheckSupplyForClock();
    const uint64_t hclk = rcc.Clocks().hclk_hz;
    access_cost_ = hclk != 0U ? (kAccessCycles * kTicksPerSecond + hclk - 1U) / hclk : 0U;
    busy_wait_.SetAccessCost(access_cost_);
    systick_.SetProcessorClock(hclk);
    dwt_.SetProcessorClock(hclk);
    RefreshCycleCountWay();
    tim1_.ClocksChanged();
    adc1_.ClocksChanged();
}

void Board::RunEventsUntil(Ticks target)
{
    // NextTime is kNever once the queue is empty, which only a target of kNever reaches.
    while (events_.NextTime() <= target && !events_.Empty()) {
        now_ = std::max(now_, events_.NextTime());
        events_.RunNext();
    }
    if (exception_pending_ && !halted_) {
        TakePendingException();
    }
}

bool Board::RunToNextChange()
{
    if (events_.NextChangeTime() == EventQueue::kNever) {
        return RunToNextEvent();
    }
    RunUntil(events_.NextChangeTime());
    return true;
}

bool Board::RunToNextEvent()
{
    if (events_.Empty()) {
        return false;
    }
    RunUntil(events_.NextTime());
    return true;
}

uint8_t Board::WordKind(const Model& model, uint32_t offset)
{
    return static_cast<uint8_t>((model.IsPollable(offset) ? kWordPollable : 0U) |
                                (model.IsTimeSource(offset) ? kWordTimeSource : 0U));
}

uint8_t Board::WordRead(const Block& block, uint32_t offset, uint8_t word_kind) const
{
    switch (word_kind) {
        case 0U:
            return block.stored != nullptr ? kReadStored : kReadModel;
        case kWordPollable:
            if (offset == block.hot_status) {
                return kReadHotStatus;
            }
            return block.stored != nullptr ? kReadStoredPoll : kReadModelPoll;
        case kWordTimeSource:
            return block.cycle_counter ? kReadCycleCount : kReadAsked;
        default:
            return kReadAsked;
    }
}

void Board::BuildBlockIndex()
{
    // The register blocks are a few kilobytes of the host's data: a table with the block
    // of every word between the lowest and the highest, and what the word is, finds both
    // in a single look-up. Every block is mapped by now: blocks_ never grows again.
    uintptr_t lowest = UINTPTR_MAX;
    uintptr_t highest = 0U;
    for (const Block& block : blocks_) {
        lowest = std::min(lowest, block.begin);
        highest = std::max(highest, block.begin + block.size);
    }
    block_index_.clear();
    cycle_count_entry_ = nullptr;
    index_begin_ = lowest;
    if (highest - lowest > kBlockIndexMaxBytes) {
        return;  // spread too far: Find searches instead
    }
    block_index_.assign(
        (highest - lowest + 3U) / 4U,
        IndexEntry{&ReadAskedWay, nullptr, {nullptr}, 0U, 0U, kReadAsked, kReadAsked, false});
    for (Block& block : blocks_) {
        for (uintptr_t word = (block.begin - lowest) / 4U;
             word < (block.begin + block.size - lowest + 3U) / 4U; ++word) {
            const auto offset = static_cast<uint32_t>(word * 4U + lowest - block.begin);
            const uint8_t kind = WordKind(*block.model, offset);
            // A word that straddles the block's start is read Read's way.
            const bool whole = word * 4U + lowest >= block.begin;
            const uint8_t read = whole ? WordRead(block, offset, kind) : kReadAsked;
            IndexEntry& entry = block_index_[word];
            entry =
                IndexEntry{&ReadAskedWay, &block, {nullptr}, offset, kind, read, kReadAsked, false};
            if (read == kReadStored || read == kReadStoredPoll) {
                entry.target.word = block.stored + offset / 4U;
            } else if (read == kReadModel || read == kReadModelPoll || read == kReadHotStatus) {
                entry.target.model = block.model;
            } else if (read == kReadCycleCount) {
                cycle_count_entry_ = &entry;
            }
        }
    }
    index_ = block_index_.data();
    index_words_ = block_index_.size();
    // The reset that follows opens the short ways.
}

Board::Found Board::Search(const void* reg)
{
    const auto address = reinterpret_cast<uintptr_t>(reg);
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        Block& block = blocks_[index];
        if (address >= block.begin && address < block.begin + block.size) {
            const auto offset = static_cast<uint32_t>(address - block.begin);
            return Found{&block, offset, WordKind(*block.model, offset)};
        }
    }
    std::fprintf(stderr, "sim: register access at %p is in no register block\n", reg);
    std::abort();
}

void Board::AccessUnclocked(Block& block, uint32_t offset)
{
    // On the chip such a read gives 0 and such a write is lost; once told, the board
    // tells again only after the clock has come back.
    if (!block.warned_unclocked) {
        block.warned_unclocked = true;
        BreakRule(block.base + offset, block.name,
                  "accessed while the block's bus clock is off (enable it in RCC first)");
    }
}

uint32_t Board::CycleCountAfterEvents(Ticks target)
{
    RunUntil(target);
    return dwt_.CountAt(now_);
}

uint32_t Board::Poll(const void* reg, const Block& block, uint32_t offset, uint32_t value,
                     bool waiting)
{
    if (waiting) {
        return WaitAfterPoll(reg, block, offset, value);
    }
    busy_wait_.EndPoll(reg, value);
    return value;
}

uint32_t Board::WaitAfterPoll(const void* reg, const Block& block, uint32_t offset, uint32_t value)
{
    // A wait jumps only if the model has a change coming or the program reads the time
    // between its polls. It then runs to the next event that can change something (a
    // model's, the wire's, the bench's), never to a mere look of the bench, so what the
    // program sees does not depend on what watches it. (The time read is asked first: it
    // is the cheaper, and neither question changes anything.)
    if (WaitJumped(*block.model)) {
        value = block.model->Read(offset);
    }
    busy_wait_.EndPoll(reg, value);
    return value;
}

uint32_t Board::WaitAfterStoredPoll(const void* reg, const IndexEntry& entry, uint32_t value)
{
    if (WaitJumped(*entry.block->model)) {
        value = *entry.target.word;
    }
    busy_wait_.EndPoll(reg, value);
    return value;
}

uint32_t Board::Read(const void* reg, uint8_t size)
{
    const Found found = Find(reg);
    Block& block = *found.block;
    const uint32_t offset = found.offset;
    Access(block, offset);
    Model& model = *block.model;
    uint32_t value = 0U;
    // A block's clock changes only with the program's writes to RCC (or a reset, which an
    // event may make while the access's time passes), never inside a read.
    const bool clocked = block.clocked;
    const bool time_source = clocked && (found.word_kind & kWordTimeSource) != 0U;
    if (time_source) {
        const Ticks extra = busy_wait_.OnCycleRead();
        if (extra > 0U) {
            RunUntil(now_ + extra);
        }
    } else {
        busy_wait_.OnUntimedAccess();
    }
    if (clocked) {
        value = size == 1U ? model.Read8(offset) : model.Read(offset);
        if (size != 1U && (found.word_kind & kWordPollable) != 0U) {
            value = Poll(reg, block, offset, value, busy_wait_.OnPoll(reg, value));
        } else if (!time_source) {
            busy_wait_.OnOtherRead();
        }
    }
    if (watched_) {
        WatchedRead(reg, block, offset, value, size);
    }
    return value;
}

void Board::WatchedRead(const void* reg, const Block& block, uint32_t offset, uint32_t value,
                        uint8_t size)
{
    if (logging_) {
        log_.push_back(RegisterAccess{block.base, offset, value, size, false, now_});
    }
    if (stall_reads_ > 0U && reg == stall_reg_) {
        --stall_reads_;
        stall_ += stall_per_read_;
        UpdateWatched();
    }
    if (fault_reg_ != nullptr && reg == fault_reg_) {
        fault_reg_ = nullptr;
        UpdateWatched();
        TakeHardFault();
    }
}

void Board::Write(void* reg, uint32_t value, uint8_t size)
{
    const Found found = Find(reg);
    Block& block = *found.block;
    const uint32_t offset = found.offset;
    Access(block, offset);
    busy_wait_.OnUntimedAccess();
    if (block.clocked) {
        if (size == 1U) {
            block.model->Write8(offset, static_cast<uint8_t>(value));
        } else {
            block.model->Write(offset, value);
        }
        switch (block.reach) {
            case WriteReach::kBlock:
                break;
            case WriteReach::kClocks:
                RefreshClocks();
                break;
            case WriteReach::kCycleCounter:
                RefreshCycleCountWay();
                break;
            case WriteReach::kSupply:
                CheckSupplyForClock();
                break;
        }
    }
    if (logging_) {
        log_.push_back(RegisterAccess{block.base, offset, value, size, true, now_});
    }
}

void Board::TickRead()
{
    if (busy_wait_.Accesses() != tick_read_mark_) {
        busy_wait_.OnRegisterAccess();
    }
    const uint32_t growth = busy_wait_.OnTickRead(uwTick);
    Ticks target = now_ + (access_cost_ << (2U * growth));
    // Capped at the next event that can change something, never at a look of the bench:
    // what watches the board must not change when the program sees the tick move.
    if (growth > 0U && events_.NextChangeTime() != EventQueue::kNever) {
        target = std::min(target, std::max(events_.NextChangeTime(), now_ + access_cost_));
    }
    if (events_.NextTime() <= target) {
        TickReadAfterEvents(target);
        return;
    }
    now_ = std::max(now_, target);
    EndTickRead();
}

void Board::EndTickRead()
{
    busy_wait_.AfterTickRead(uwTick);
    tick_read_mark_ = busy_wait_.Accesses();
}

void Board::TickReadAfterEvents(Ticks target)
{
    RunEventsUntil(target);
    now_ = std::max(now_, target);
    EndTickRead();
}

void Board::StartLog()
{
    log_.clear();
    logging_ = true;
    UpdateWatched();
}

std::vector<RegisterAccess> Board::StopLog()
{
    logging_ = false;
    UpdateWatched();
    return std::exchange(log_, {});
}

void Board::RequestSysTick()
{
    systick_pending_ = true;
    DeliverSysTick();
}

void Board::DeliverSysTick()
{
    // One pending request, as the processor keeps it: expiries while masked or while the
    // handler runs collapse into one, taken when the mask lifts or the handler returns.
    while (systick_pending_ && !masked_ && !in_systick_ && !halted_ &&
           systick_handler_ != nullptr) {
        systick_pending_ = false;
        in_systick_ = true;
        systick_handler_();
        in_systick_ = false;
    }
}

void Board::SetInterruptsMasked(bool masked)
{
    masked_ = masked;
    DeliverSysTick();
}

void Board::Halt()
{
    halted_ = true;
    if (halt_observer_) {
        halt_observer_();
    }
}

void Board::TakeHardFault()
{
    if (bus_error_listener_ != nullptr) {
        bus_error_listener_();
        return;
    }
    if (hardfault_handler_ == nullptr) {
        std::fprintf(stderr, "sim: the processor took a HardFault and no handler is set\n");
        std::abort();
    }
    // The exception entry stacks eight words before the handler's first instruction:
    // about twelve cycles, four accesses' worth.
    stall_ += 4U * access_cost_;
    UpdateShortWords();
    hardfault_handler_();
    // The firmware's handlers halt; one that returned would go back into the program.
    std::fprintf(stderr, "sim: the HardFault handler returned\n");
    std::abort();
}

std::vector<Board::ChipBlock> Board::ChipBlocks() const
{
    std::vector<ChipBlock> chip;
    chip.reserve(blocks_.size());
    for (const Block& block : blocks_) {
        chip.push_back(ChipBlock{block.base, static_cast<uint32_t>(block.size), block.host});
    }
    return chip;
}

void Board::PlantChanged()
{
    tim1_.ReportPwm();
}

GpioModel* Board::Port(unsigned port)
{
    switch (port) {
        case 0U:
            return &gpio_a_;
        case 1U:
            return &gpio_b_;
        case 2U:
            return &gpio_c_;
        case 5U:
            return &gpio_f_;
        default:
            return nullptr;
    }
}

uint64_t ProgramAccesses()
{
    return TheBoard().Accesses();
}

}  // namespace sim
