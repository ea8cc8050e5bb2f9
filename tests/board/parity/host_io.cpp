// The host's side of the harness: lines to standard output, captures through a memory
// stream that stands in for standard output.
#include <cstdio>
#include <cstdlib>

#include "parity.h"

namespace {

FILE* g_console = nullptr;
FILE* g_stream = nullptr;
char* g_buffer = nullptr;
size_t g_size = 0U;

FILE* Console()
{
    if (g_console == nullptr) {
        g_console = stdout;
    }
    return g_console;
}

}  // namespace

void ParityBoard_Write(const char* data, size_t size)
{
    std::fwrite(data, 1U, size, Console());
}

int ParityBoard_Finish(int status)
{
    std::fflush(Console());
    std::free(g_buffer);
    return status;
}

int ParityBoard_ResetStateOk()
{
    return 1;
}

void Capture_Begin()
{
    (void)Console();
    std::fflush(stdout);
    std::free(g_buffer);
    g_buffer = nullptr;
    g_size = 0U;
    g_stream = open_memstream(&g_buffer, &g_size);
    stdout = g_stream;
}

const char* Capture_End(size_t* size)
{
    std::fflush(g_stream);
    stdout = g_console;
    std::fclose(g_stream);
    g_stream = nullptr;
    *size = g_size;
    return g_buffer != nullptr ? g_buffer : "";
}
