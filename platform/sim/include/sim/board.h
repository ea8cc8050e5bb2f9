// The simulated board as the bench sees it: virtual time, scheduled events, the
// console wire of USART2, the pins the bench drives, the faults it injects, and
// the start of the firmware.
//
// Virtual time runs in base ticks of 1.36 GHz, the least common multiple of the
// 16 MHz reset clock and the 170 MHz PLL clock, so one processor cycle is a whole
// number of ticks at either clock (85 or 8). Time only moves while the firmware
// touches registers (each access costs a few cycles; a poll of a flag that is still
// clear jumps to the next scheduled event) or while the firmware is halted.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Ticks = uint64_t;
inline constexpr Ticks kTicksPerSecond = 1'360'000'000ULL;
inline constexpr Ticks kTicksPerMs = kTicksPerSecond / 1000ULL;
inline constexpr Ticks kTicksPerUs = kTicksPerSecond / 1'000'000ULL;
static_assert(kTicksPerUs * 1'000'000ULL == kTicksPerSecond, "a whole number of ticks per us");

constexpr Ticks MsToTicks(uint64_t ms)
{
    return ms * kTicksPerMs;
}
constexpr Ticks UsToTicks(uint64_t us)
{
    return us * kTicksPerUs;
}
// The nearest whole tick to a duration given in microseconds or seconds.
inline Ticks UsToTicksRounded(double us)
{
    return static_cast<Ticks>(std::llround(us * static_cast<double>(kTicksPerUs)));
}
inline Ticks SecondsToTicks(double seconds)
{
    return static_cast<Ticks>(std::llround(seconds * static_cast<double>(kTicksPerSecond)));
}
constexpr double TicksToSeconds(Ticks ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond);
}
constexpr double TicksToMs(Ticks ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerMs);
}
// Whole nanoseconds (rounded down).
constexpr uint64_t TicksToNs(Ticks ticks)
{
    return ticks * 1000ULL / kTicksPerUs;
}
// Ticks of one period of a clock of `hz` (which divides the base rate: 16 MHz, 85 MHz,
// 170 MHz, ...).
constexpr Ticks TicksPerCycle(uint64_t hz)
{
    return kTicksPerSecond / hz;
}

// The board's clock, set as the board's construction starts (before the program's other
// static objects): Now reads it in place, as the models ask for the time at nearly every
// step.
extern const Ticks* g_board_now;

// Current virtual time since reset.
inline Ticks Now()
{
    return *g_board_now;
}

// Runs `action` once virtual time reaches `at` (at once, at the next access, if `at`
// is not in the future). Events at the same time run in the order scheduled. Events
// run between two register accesses of the firmware, never inside one.
void Schedule(Ticks at, std::function<void()> action);
// The same for an event that only looks at the board and the plant (a trace row, a
// measurement) and changes nothing the program can read: a wait of the program passes
// over it, so what the bench looks at never changes what the program sees. The look is
// `look(watcher)`: a plain pair the queue keeps in place, as the bench looks often.
void ScheduleLook(Ticks at, void (*look)(void* watcher), void* watcher);

// Faults injected into the board models; each acts from the moment it is set.
struct BoardFaults {
    bool hse_fail = false;          // the crystal never becomes ready
    bool hse_loss = false;          // the crystal has stopped (StopCrystal): it starts no more
    bool busclk_fail = false;       // the system-clock switch never completes
    bool uart_overrun = false;      // the next received byte overruns (cleared when used)
    bool adc_cal_fail = false;      // ADC1's calibration never completes
    bool adc_config_fail = false;   // ADC1's JSQR does not take a hardware trigger
    bool adc_stall = false;         // an injected sequence, once started, never completes
    bool spi_error = false;         // every SPI1 frame ends with a receive overrun
    bool spi_timeout = false;       // SPI1's clock never runs: no frame ever completes
    bool adc_enable_fail = false;   // ADC1 never reports ready after it is enabled
    bool tim1_update_lost = false;  // TIM1's update events no longer set UIF
};
// The crystal stops at the next access, as `faults->hse_loss` (which the caller sets) says
// from then on. With the clock security system on (RCC_CR.CSSON) the chip runs on on HSI16:
// CSSF is set, TIM1's system break acts and the processor takes the NMI. Without it a
// system the crystal clocks has no clock any more: the board reports it as a chip rule and
// the processor stops.
void StopCrystal();
// The faults the board's models see from now on: the object of whoever runs the board
// (the bench session's, a test's), which outlives the board's use of it; null: none.
// Kept by ResetBoard.
void SetFaults(BoardFaults* faults);

// The console wire. Bytes sent to the board leave back to back at the line rate the
// board's receiver is set to; each byte the board transmits reaches the sink when its
// stop bit ends.
void UartHostSend(uint8_t byte);
void SetUartTxSink(std::function<void(uint8_t)> sink);
// Bytes queued by UartHostSend that have not yet reached the receiver.
std::size_t UartHostPending();

// Level of an input pin the bench drives (PB12, the over-current line, is high unless
// the bench pulls it low). port: 0 = A, 1 = B, 2 = C, 5 = F.
void SetInputLevel(unsigned port, unsigned pin, bool high);
// The over-current line, on the pin the board wires it to (PB12, TIM1's break input).
void SetOverCurrentLine(bool high);

// Restores every model and virtual time to their state at reset, and the platform's
// tick and core-clock variables to their initial values as the start-up code does.
// The faults in use and the board's outside connections (sink, input levels, SysTick
// handler) are kept.
void ResetBoard();

// The firmware's entry points, handed over by the program that links it (the
// platform does not name firmware symbols itself).
struct FirmwareEntry {
    int (*main)();                  // the firmware's main
    void (*systick_handler)();      // the SysTick interrupt entry
    int (*write)(int, char*, int);  // the firmware's standard-output hook (_write)
    void (*hardfault_handler)();    // the HardFault entry (it halts)
    void (*nmi_handler)();          // the NMI entry (it halts)
};

// Starts the firmware from reset: standard output becomes a line-buffered stream
// whose bytes go to the firmware's own write hook (so printf and puts leave through
// the simulated USART2 as on the board), SysTick calls the given handler, and the
// firmware's main is called. Never returns: the process ends through Exit.
// The reset is ResetBoard's, except that the events the bench has scheduled and the
// bytes it has sent stay, and so do the platform's tick and core-clock variables (0 and
// 16 MHz in a fresh process; a bench may start the tick elsewhere before).
[[noreturn]] void RunFirmware(const FirmwareEntry& firmware);

// The firmware's millisecond tick (the platform's tick variable) starts at `tick` instead
// of 0, for example just before its wrap at 2^32. Set it before RunFirmware, which keeps it.
void SetTickStart(uint32_t tick);

// True once the firmware has halted for good (Error_Handler or a fault handler).
bool Halted();
// Called once when the firmware halts for good, at that moment. Kept by ResetBoard.
void SetHaltObserver(std::function<void()> observer);

// The processor stalls for `duration` (as under a long interrupt or a bus hold-off): its
// next register access comes that much later, while the peripherals and the scheduled
// events go on. Stalls asked for before that access add up.
void StallProcessor(Ticks duration);
// The processor stalls for `duration` right after each of its next `count` reads of the
// register at `reg` (for example the ADC's first injected data register: each sample the
// program takes comes late). A count of 0 cancels.
void StallProcessorAfterReads(const volatile void* reg, Ticks duration, uint32_t count);

// The processor takes a HardFault right after its next read of the register at `reg`
// (for example the ADC's first injected data register: at the next sample the program
// takes): it enters the HardFault handler there, which never returns. Null cancels.
void TakeHardFaultAtRead(const volatile void* reg);

// A usage rule of the chip that the program broke: a clock switch the supply does not
// forgive, a status flag lost to a read-modify-write, a register written while its block
// forbids it, an access to a block whose bus clock is off, a pin too slow for its
// signal. The real chip gives no sign of it, so the simulated board tells.
struct RuleBreak {
    std::string rule;      // what was done, and what the chip requires
    std::string reg;       // the register, for example "TIM1 SR"
    uint32_t address = 0;  // its address on the chip
    Ticks at = 0;          // virtual time of the access
};
// Called at each rule broken; with no listener the board prints it on standard error.
void SetRuleBreakListener(std::function<void(const RuleBreak&)> listener);
// One line for a diagnostic: the register, its address, the time and the rule.
std::string DescribeRuleBreak(const RuleBreak& broken);

// Ends the simulation: flushes the console output and exits the process with `code`.
[[noreturn]] void Exit(int code);
// Called by Exit with the code once the output is flushed, before the process ends (a
// harness that forks a board per input ends its child there). Null: none.
void SetExitHook(void (*hook)(int code));

// The SysTick interrupt entry. RunFirmware sets the firmware's; a test that drives the
// platform directly sets its own. Kept by ResetBoard.
void SetSysTickHandler(void (*handler)());
// The HardFault entry, likewise: RunFirmware sets the firmware's, a test may set its own.
void SetHardFaultHandler(void (*handler)());
// The NMI entry, likewise. The NMI stays pending while RCC_CIFR.CSSF is set: a handler
// that returns without clearing it is entered again.
void SetNmiHandler(void (*handler)());

// The clock tree as the RCC registers set it now [Hz]; 0 for a clock that does not run.
struct ClockFrequencies {
    uint32_t sysclk_hz = 0;
    uint32_t hclk_hz = 0;  // the processor clock
    uint32_t pclk1_hz = 0;
    uint32_t pclk2_hz = 0;
    uint32_t usart2_kernel_hz = 0;
    uint32_t adc12_kernel_hz = 0;  // the asynchronous ADC clock RCC selects
};
ClockFrequencies Clocks();

// A pin as its port's registers configure it. port: 0 = A, 1 = B, 2 = C, 5 = F.
enum class PinMode : uint8_t { kInput = 0, kOutput = 1, kAlternate = 2, kAnalog = 3 };
struct PinState {
    PinMode mode = PinMode::kAnalog;
    uint8_t alternate = 0;     // AFR code, meaningful in PinMode::kAlternate
    bool open_drain = false;   // OTYPER
    uint8_t pull = 0;          // PUPDR code: 0 none, 1 up, 2 down
    bool output_high = false;  // ODR
    uint8_t speed = 0;         // OSPEEDR code: 0 low, 1 medium, 2 high, 3 very high
    bool level = false;        // what IDR reads: the driven level for a plain output
};
PinState Pin(unsigned port, unsigned pin);
// Whether the six gate driver inputs (the pins the board wires to TIM1's gate outputs)
// are all plain outputs driven low, as the fault handlers leave them.
bool GatePinsDrivenLow();

// One register access of the program, as the bus saw it; `|=` and `&=` show as a read
// followed by a write.
struct RegisterAccess {
    uint32_t base = 0;    // the block's address, e.g. TIM1_BASE
    uint32_t offset = 0;  // the register's offset in the block
    uint32_t value = 0;   // the value read or written
    uint8_t size = 4;     // 4, or 1 for a byte access
    bool write = false;
    Ticks at = 0;  // virtual time of the access
};
// Recording starts empty; StopAccessLog ends it and hands over what was recorded.
void StartAccessLog();
std::vector<RegisterAccess> StopAccessLog();

// Register accesses and tick reads of the program since reset: what a busy-wait costs.
uint64_t BusAccesses();

}  // namespace sim
