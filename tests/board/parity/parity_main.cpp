// Runs every group and prints one line per group; the host and the Cortex-M4 outputs
// must be identical.
#include <cstring>

#include "parity.h"

// Provided by the board's side of the harness: write a line out, and end the program.
void ParityBoard_Write(const char* data, size_t size);
int ParityBoard_Finish(int status);
// 1 if the reset path left initialised data at its values and zero-initialised data
// at zero (always 1 on the host, where the C++ run-time did it).
int ParityBoard_ResetStateOk();

void Parity_Report(const char* group, uint32_t cases, const Digest& digest)
{
    // Formatted by hand: the 64-bit digest is beyond the small printf of the board.
    char line[128];
    size_t length = 0U;
    for (const char* c = group; *c != '\0' && length < 60U; ++c) {
        line[length++] = *c;
    }
    const char kCases[] = " cases=";
    std::memcpy(&line[length], kCases, sizeof(kCases) - 1U);
    length += sizeof(kCases) - 1U;
    char digits[10];
    size_t count = 0U;
    uint32_t rest = cases;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10U);
        rest /= 10U;
    } while (rest != 0U);
    while (count > 0U) {
        line[length++] = digits[--count];
    }
    const char kDigest[] = " digest=";
    std::memcpy(&line[length], kDigest, sizeof(kDigest) - 1U);
    length += sizeof(kDigest) - 1U;
    const uint64_t value = digest.Value();
    for (int shift = 60; shift >= 0; shift -= 4) {
        line[length++] = "0123456789abcdef"[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
    line[length++] = '\n';
    ParityBoard_Write(line, length);
}

void Parity_PrintText(const char* text, size_t size)
{
    ParityBoard_Write(text, size);
}

int main()
{
    const int reset_ok = ParityBoard_ResetStateOk();
    const char* const reset_line =
        reset_ok != 0 ? "reset state: ok\n" : "reset state: data or zero fill WRONG\n";
    ParityBoard_Write(reset_line, std::strlen(reset_line));

    Parity_Angles();
    Parity_Transforms();
    Parity_CurrentPi();
    Parity_SpeedLaws();
    Parity_PositionLaws();
    Parity_Protection();
    Parity_Records();
    Parity_Report();
    Parity_ControlLoop();
    return ParityBoard_Finish(reset_ok != 0 ? 0 : 1);
}
