// The standard library's file hooks. Standard output is the console (its _write lives
// with the console UART, in the firmware's board support); it reports itself as a
// terminal, so the library line-buffers it and every console line leaves whole.
#include <sys/stat.h>

extern "C" {

// Standard input is never used (the console reads USART2 itself): end of file at once,
// never blocking.
int _read(int file, char* ptr, int len)
{
    (void)file;
    (void)ptr;
    (void)len;
    return 0;
}

int _close(int file)
{
    (void)file;
    return -1;
}

int _fstat(int file, struct stat* st)
{
    (void)file;
    *st = {};
    st->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int file)
{
    (void)file;
    return 1;
}

int _lseek(int file, int offset, int whence)
{
    (void)file;
    (void)offset;
    (void)whence;
    return 0;
}

}  // extern "C"
