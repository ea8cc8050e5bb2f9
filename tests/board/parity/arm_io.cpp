// The Cortex-M4's side of the harness under QEMU: lines through semihosting, captures
// through the standard library's output hook, which the board's console otherwise
// owns.
#include <cstdio>
#include <cstring>

#include "parity.h"
#include "semihosting.h"

namespace {

// A report is 32 lines of at most about 250 bytes.
char g_capture[16384];
size_t g_captured = 0U;
bool g_capturing = false;

// Left by the reset path: the initialised word at its value, the zero-initialised
// block at zero (QEMU starts with the data RAM filled with a pattern, see the test).
volatile uint32_t g_initialised_word = 0x5EED1234U;
volatile uint32_t g_zero_block[256];

}  // namespace

extern "C" int _write(int file, char* ptr, int len)
{
    (void)file;
    const auto size = static_cast<size_t>(len);
    if (!g_capturing) {
        Semihost_Write(ptr, size);
        return len;
    }
    const size_t room = sizeof(g_capture) - g_captured;
    const size_t taken = size < room ? size : room;
    std::memcpy(&g_capture[g_captured], ptr, taken);
    g_captured += taken;
    return len;
}

void ParityBoard_Write(const char* data, size_t size)
{
    Semihost_Write(data, size);
}

int ParityBoard_Finish(int status)
{
    Semihost_Exit(status);
}

int ParityBoard_ResetStateOk()
{
    if (g_initialised_word != 0x5EED1234U) {
        return 0;
    }
    for (size_t i = 0U; i < sizeof(g_zero_block) / sizeof(g_zero_block[0]); ++i) {
        if (g_zero_block[i] != 0U) {
            return 0;
        }
    }
    return 1;
}

void Capture_Begin()
{
    std::fflush(stdout);
    g_captured = 0U;
    g_capturing = true;
}

const char* Capture_End(size_t* size)
{
    std::fflush(stdout);
    g_capturing = false;
    *size = g_captured;
    return g_capture;
}
