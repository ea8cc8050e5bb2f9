// The heap of the standard library (its output buffer; the program's own code never
// allocates): from _end upward, refused once it would reach into the stack reserve
// below _estack.
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {

// Linker symbols: the first byte after the zero-initialised data, the end of SRAM,
// and the stack reserve (an absolute symbol: its address is its value).
extern uint8_t _end[];
extern uint8_t _estack[];
extern uint8_t _Min_Stack_Size[];

// Current end of the heap; null until the first request.
uint8_t* __sbrk_heap_end = nullptr;

void* _sbrk(ptrdiff_t incr)
{
    const uintptr_t stack_limit =
        reinterpret_cast<uintptr_t>(_estack) - reinterpret_cast<uintptr_t>(_Min_Stack_Size);

    if (__sbrk_heap_end == nullptr) {
        __sbrk_heap_end = _end;
    }

    // Room left below the stack reserve, compared without forming a pointer past it.
    const auto room =
        static_cast<ptrdiff_t>(stack_limit - reinterpret_cast<uintptr_t>(__sbrk_heap_end));
    if (incr > room) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }

    uint8_t* const previous_end = __sbrk_heap_end;
    __sbrk_heap_end = previous_end + incr;
    return previous_end;
}

}  // extern "C"
