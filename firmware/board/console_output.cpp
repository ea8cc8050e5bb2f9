// Standard output of the firmware: the standard library hands each completed line to
// _write, which sends it byte by byte on the console, blocking until each byte has
// gone to the transmitter (a 100-character line holds the processor ~8.7 ms).
#include "board/console_output.h"

#include "board/usart.h"

extern "C" int __io_putchar(int ch)
{
    uint8_t byte = static_cast<uint8_t>(ch);
    (void)HAL_UART_Transmit(&huart2, &byte, 1U, HAL_MAX_DELAY);
    return ch;
}

extern "C" int _write(int file, char* ptr, int len)
{
    (void)file;  // standard output and standard error both go to the console
    for (int index = 0; index < len; ++index) {
        (void)__io_putchar(static_cast<unsigned char>(ptr[index]));
    }
    return len;
}
