// The standard library's output hooks, both boards.
#pragma once

extern "C" {
int __io_putchar(int ch);
int _write(int file, char* ptr, int len);
}
