// What the standard library takes from the heap for the program's first output, on the
// Cortex-M4 with the board's newlib hooks: it has to fit in the heap reserve the link
// keeps free, or that reserve would promise room the console does not have. Output goes
// to semihosting instead of USART2; the library's buffering is the board's.
#include <cstdint>
#include <cstdio>

#include "semihosting.h"

extern "C" {
extern uint8_t _end[];
extern uint8_t _Min_Heap_Size[];
extern uint8_t* __sbrk_heap_end;

int _write(int file, char* ptr, int len)
{
    (void)file;
    Semihost_Write(ptr, static_cast<size_t>(len));
    return len;
}
}

int main()
{
    // As the banner starts: a line through puts, then one through printf with numbers.
    puts("\r\nfirst output\r");
    printf("then a number %lu and %d\r\n", 170000000UL, -3);
    const uintptr_t used =
        reinterpret_cast<uintptr_t>(__sbrk_heap_end) - reinterpret_cast<uintptr_t>(_end);
    const uintptr_t reserve = reinterpret_cast<uintptr_t>(_Min_Heap_Size);
    printf("heap taken by the first output: %u bytes of a %u byte reserve\r\n",
           static_cast<unsigned>(used), static_cast<unsigned>(reserve));
    fflush(stdout);
    Semihost_Exit(used <= reserve ? 0 : 1);
}
