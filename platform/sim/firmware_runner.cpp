// Starting the firmware on the simulated board and ending the run.
#include <sys/types.h>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/core.h"
#include "sim/board.h"
#include "simulated_board.h"

namespace sim {

namespace {

int (*g_firmware_write)(int, char*, int) = nullptr;
FILE* g_host_stdout = nullptr;
bool g_exiting = false;
void (*g_exit_hook)(int) = nullptr;
constexpr std::size_t kStdoutBuffer = 1024U;

// Standard output of the firmware: each flush of the line buffer reaches the firmware's
// own write hook, which sends it on the simulated USART2 as on the board.
ssize_t FirmwareStdoutWrite(void*, const char* buffer, std::size_t size)
{
    if (g_exiting || g_firmware_write == nullptr) {
        return static_cast<ssize_t>(size);  // the run is over: nothing leaves any more
    }
    std::size_t done = 0U;
    while (done < size) {
        const std::size_t chunk = (size - done) < static_cast<std::size_t>(INT_MAX)
                                      ? (size - done)
                                      : static_cast<std::size_t>(INT_MAX);
        // The hook takes a mutable buffer, as newlib's _write does; it only reads it.
        const int written =
            g_firmware_write(1, const_cast<char*>(buffer + done), static_cast<int>(chunk));
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

void RunFirmware(const FirmwareEntry& firmware)
{
    TheBoard().ResetModels(true);
    TheBoard().SetSysTickHandler(firmware.systick_handler);
    TheBoard().SetHardFaultHandler(firmware.hardfault_handler);
    TheBoard().SetNmiHandler(firmware.nmi_handler);
    g_firmware_write = firmware.write;

    cookie_io_functions_t functions{};
    functions.write = FirmwareStdoutWrite;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) {
        std::perror("sim: firmware standard output");
        std::exit(EXIT_FAILURE);
    }
    std::setvbuf(stream, nullptr, _IOLBF, kStdoutBuffer);
    std::fflush(stdout);
    g_host_stdout = stdout;
    stdout = stream;

    (void)firmware.main();
    // main never returns on the board; if it does, the reset path loops for good.
    Platform_HaltForever();
}

void Exit(int code)
{
    g_exiting = true;
    TheBoard().usart2.FlushTransmitter();
    if (g_host_stdout != nullptr) {
        stdout = g_host_stdout;
    }
    std::fflush(nullptr);
    if (g_exit_hook != nullptr) {
        g_exit_hook(code);
    }
    std::exit(code);
}

void SetExitHook(void (*hook)(int code))
{
    g_exit_hook = hook;
}

}  // namespace sim
