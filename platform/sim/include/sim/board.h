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

#include <cstdint>
#include <functional>

namespace sim {

using Ticks = uint64_t;
inline constexpr Ticks kTicksPerSecond = 1'360'000'000ULL;
inline constexpr Ticks kTicksPerMs = kTicksPerSecond / 1000ULL;

constexpr Ticks MsToTicks(uint64_t ms)
{
    return ms * kTicksPerMs;
}
constexpr Ticks UsToTicks(uint64_t us)
{
    return us * (kTicksPerSecond / 1'000'000ULL);
}

// Current virtual time since reset.
Ticks Now();

// Runs `action` once virtual time reaches `at` (at once, at the next access, if `at`
// is not in the future). Events at the same time run in the order scheduled. Events
// run between two register accesses of the firmware, never inside one.
void Schedule(Ticks at, std::function<void()> action);

// Faults the bench injects into the board models; each acts from the moment it is set.
struct BoardFaults {
    bool hse_fail = false;      // the crystal never becomes ready
    bool busclk_fail = false;   // the system-clock switch never completes
    bool uart_overrun = false;  // the next received byte overruns (cleared when used)
};
BoardFaults& Faults();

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

// Restores every model and virtual time to their state at reset. Faults and the
// board's outside connections (sink, input levels) are kept.
void ResetBoard();

// The firmware's entry points, handed over by the program that links it (the
// platform does not name firmware symbols itself).
struct FirmwareEntry {
    int (*main)();                  // the firmware's main
    void (*systick_handler)();      // the SysTick interrupt entry
    int (*write)(int, char*, int);  // the firmware's standard-output hook (_write)
};

// Starts the firmware from reset: standard output becomes a line-buffered stream
// whose bytes go to the firmware's own write hook (so printf and puts leave through
// the simulated USART2 as on the board), SysTick calls the given handler, and the
// firmware's main is called. Never returns: the process ends through Exit.
[[noreturn]] void RunFirmware(const FirmwareEntry& firmware);

// True once the firmware has halted for good (Error_Handler or a fault handler).
bool Halted();

// Ends the simulation: flushes the console output and exits the process with `code`.
[[noreturn]] void Exit(int code);

}  // namespace sim
