// The few semihosting operations the QEMU programs use: console output and exit with
// a status (QEMU's own exit code becomes the program's).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int Semihost_Call(int operation, const void* argument);

void Semihost_Write(const char* data, size_t size);
void Semihost_WriteText(const char* text);
[[noreturn]] void Semihost_Exit(int status);
