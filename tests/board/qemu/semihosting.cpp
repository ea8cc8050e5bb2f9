/*
 * Console output and exit for the QEMU programs, built on Semihost_Call with an operation number
 * and a pointer to a small argument array. Semihost_WriteText measures its text and passes it to
 * Semihost_Write, which opens the console on first use. Qemu_Fault prints by the same path and
 * then exits with status 70.
 */
#include "semihosting.h"

#include <cstring>

namespace {

constexpr int kSysOpen = 0x01;
constexpr int kSysWrite = 0x05;
constexpr int kSysExitExtended = 0x20;
constexpr uint32_t kApplicationExit = 0x20026U;  // ADP_Stopped_ApplicationExit
constexpr uint32_t kOpenWrite = 4U;              // mode "w": ":tt" opened so is stdout

int StdoutHandle()
{
    static int handle = -1;
    if (handle < 0) {
        static const char kConsole[] = ":tt";
        const uint32_t args[3] = {reinterpret_cast<uint32_t>(kConsole), kOpenWrite,
                                  sizeof(kConsole) - 1U};
        // A failed open leaves the handle negative, so the next write tries again.
        handle = Semihost_Call(kSysOpen, args);
    }
    return handle;
}

}  // namespace

void Semihost_Write(const char* data, size_t size)
{
    const uint32_t args[3] = {static_cast<uint32_t>(StdoutHandle()),
                              reinterpret_cast<uint32_t>(data), static_cast<uint32_t>(size)};
    (void)Semihost_Call(kSysWrite, args);
}

void Semihost_WriteText(const char* text)
{
    Semihost_Write(text, std::strlen(text));
}

void Semihost_Exit(int status)
{
    const uint32_t args[2] = {kApplicationExit, static_cast<uint32_t>(status)};
    for (;;) {
        (void)Semihost_Call(kSysExitExtended, args);
    }
}

// Every fault of a QEMU program ends it here (see the vector table).
extern "C" [[noreturn]] void Qemu_Fault(uint32_t exception)
{
    char line[] = "FAULT: exception 00\n";
    // Indexes 17 and 18 are the two zeros of the text: exception 3 prints 03.
    line[17] = static_cast<char>('0' + (exception / 10U) % 10U);
    line[18] = static_cast<char>('0' + exception % 10U);
    Semihost_WriteText(line);
    Semihost_Exit(70);
}
