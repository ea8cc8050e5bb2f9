// The simulated board as the bench and the tests see it (sim/board.h), and the bus entry
// of the register proxy (platform/reg.h).
#include "sim/board.h"

#include <utility>

#include "board_wiring.h"
#include "platform/hal.h"
#include "platform/reg.h"
#include "simulated_board.h"

namespace sim {

// The 32-bit accesses go straight through g_board, without the TheBoard() call of the byte
// versions, so g_board must already point to a board.
uint32_t BusRead32(const void* reg)
{
    return g_board->Read32(reg);
}

void BusWrite32(void* reg, uint32_t value)
{
    g_board->Write32(reg, value);
}

uint8_t BusRead8(const void* reg)
{
    return TheBoard().Read8(reg);
}

void BusWrite8(void* reg, uint8_t value)
{
    TheBoard().Write8(reg, value);
}

void Schedule(Ticks at, std::function<void()> action)
{
    TheBoard().ScheduleAt(at, std::move(action), EventQueue::Kind::kOutside);
}

// The lambda holds just the two pointers and is built in the event's own slot, with no
// std::function in between. `watcher` is not owned and must stay valid until the event has run.
void ScheduleLook(Ticks at, void (*look)(void* watcher), void* watcher)
{
    TheBoard().AddEvent(at, EventQueue::Kind::kLook, nullptr).EmplaceInEmpty([look, watcher] {
        look(watcher);
    });
}

// Null puts the board's own NoFaults() back, so `faults` is not left null here. Otherwise the
// caller's object is used in place and must outlive that use.
void SetFaults(BoardFaults* faults)
{
    Board& board = TheBoard();
    board.faults = faults != nullptr ? faults : board.NoFaults();
}

void UartHostSend(uint8_t byte)
{
    TheBoard().usart2.HostSend(byte);
}

void SetUartTxSink(std::function<void(uint8_t)> sink)
{
    TheBoard().usart2.SetTxSink(std::move(sink));
}

std::size_t UartHostPending()
{
    return TheBoard().usart2.HostPending();
}

// An unknown port or a pin above 15 is ignored without a report.
void SetInputLevel(unsigned port, unsigned pin, bool high)
{
    GpioModel* gpio = TheBoard().Port(port);
    if (gpio != nullptr && pin < 16U) {
        gpio->Drive(pin, high);
    }
}

// The line is active low: false signals an over-current.
void SetOverCurrentLine(bool high)
{
    SetInputLevel(kBoardWiring.over_current.port, kBoardWiring.over_current.pin, high);
}

void ResetBoard()
{
    TheBoard().ResetModels(false);
    // The HAL's globals live outside the models, so they are put back by hand.
    uwTick = 0U;
    // One past the lowest priority that NVIC_PRIO_BITS can express, the HAL's mark for a tick
    // priority not yet set.
    uwTickPrio = 1U << NVIC_PRIO_BITS;
    SystemCoreClock = HSI_VALUE;
}

// Call it after ResetBoard, which sets the tick to zero.
void SetTickStart(uint32_t tick)
{
    uwTick = tick;
}

void StallProcessor(Ticks duration)
{
    TheBoard().Stall(duration);
}

void StallProcessorAfterReads(const volatile void* reg, Ticks duration, uint32_t count)
{
    TheBoard().StallAfterReads(const_cast<const void*>(reg), duration, count);
}

bool Halted()
{
    return TheBoard().Halted();
}

void SetHaltObserver(std::function<void()> observer)
{
    TheBoard().SetHaltObserver(std::move(observer));
}

void TakeHardFaultAtRead(const volatile void* reg)
{
    TheBoard().HardFaultAtRead(const_cast<const void*>(reg));
}

void SetSysTickHandler(void (*handler)())
{
    TheBoard().SetSysTickHandler(handler);
}

void SetHardFaultHandler(void (*handler)())
{
    TheBoard().SetHardFaultHandler(handler);
}

void SetNmiHandler(void (*handler)())
{
    TheBoard().SetNmiHandler(handler);
}

void StopCrystal()
{
    Board& board = TheBoard();
    board.ScheduleAt(
        board.Now(), [&board] { board.rcc.CrystalStopped(); }, EventQueue::Kind::kOutside);
}

ClockFrequencies Clocks()
{
    return TheBoard().rcc.Clocks();
}

// A pin that does not exist reads as a default PinState.
PinState Pin(unsigned port, unsigned pin)
{
    GpioModel* gpio = TheBoard().Port(port);
    return (gpio != nullptr && pin < 16U) ? gpio->Pin(pin) : PinState{};
}

bool GatePinsDrivenLow()
{
    for (unsigned k = 0; k < 3U; ++k) {
        for (const BoardPin& wired : {kBoardWiring.gate_high[k], kBoardWiring.gate_low[k]}) {
            const PinState state = Pin(wired.port, wired.pin);
            if (state.mode != PinMode::kOutput || state.output_high) {
                return false;
            }
        }
    }
    return true;
}

void StartAccessLog()
{
    TheBoard().StartLog();
}

std::vector<RegisterAccess> StopAccessLog()
{
    return TheBoard().StopLog();
}

uint64_t BusAccesses()
{
    return TheBoard().Accesses();
}

}  // namespace sim
