// The heap hook on the Cortex-M4, under QEMU with the board's _sbrk and the same
// symbols as the image: the first request, an exact fit up to the stack reserve, one
// byte more, and requests so large that a pointer sum would wrap. Runs before
// anything else has used the heap; prints one line per case and exits with the
// number of failures.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "semihosting.h"

extern "C" {
void* _sbrk(ptrdiff_t incr);
extern uint8_t _end[];
extern uint8_t _estack[];
extern uint8_t _Min_Stack_Size[];
extern uint8_t* __sbrk_heap_end;
}

namespace {

int g_failures = 0;

void Check(bool ok, const char* what)
{
    Semihost_WriteText(ok ? "ok   " : "FAIL ");
    Semihost_WriteText(what);
    Semihost_WriteText("\n");
    if (!ok) {
        ++g_failures;
    }
}

void* const kFailed = reinterpret_cast<void*>(-1);

}  // namespace

int main()
{
    uint8_t* const limit = _estack - reinterpret_cast<uintptr_t>(_Min_Stack_Size);

    Check(__sbrk_heap_end == nullptr, "the heap end is null before the first request");
    Check(_sbrk(0) == _end, "the first request of 0 returns _end");
    Check(__sbrk_heap_end == _end, "... and leaves the heap empty");

    Check(_sbrk(64) == _end, "a request returns the old end");
    Check(_sbrk(0) == _end + 64, "... and moves the end by the request");

    const ptrdiff_t room = limit - (_end + 64);
    errno = 0;
    Check(_sbrk(room) == _end + 64, "a request ending exactly at _estack - _Min_Stack_Size fits");
    Check(_sbrk(0) == limit, "... and the end is then at the stack reserve");

    errno = 0;
    Check(_sbrk(1) == kFailed, "one byte more fails with the all-ones pointer");
    Check(errno == ENOMEM, "... and sets ENOMEM");
    Check(__sbrk_heap_end == limit, "... without moving the end");

    Check(_sbrk(-32) == limit, "a negative request returns the old end");
    errno = 0;
    Check(_sbrk(PTRDIFF_MAX) == kFailed && errno == ENOMEM,
          "a request of PTRDIFF_MAX fails (its sum would wrap past the top)");
    Check(_sbrk(32) == limit - 32, "the freed 32 bytes can be taken again exactly");

    errno = 0;
    void* const block = std::malloc(4096);
    Check(block == nullptr && errno == ENOMEM,
          "the library's malloc sees the full heap as out of memory");

    Semihost_Exit(g_failures);
}
