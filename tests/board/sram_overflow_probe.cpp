// More zero-initialised data than the 128 KB of SRAM hold beside the heap and stack
// reserves: linking this with the board's linker script must fail.
#include <cstdint>

namespace {
// 127 KB: with the 0x200 + 0x400 reserves, 512 bytes over.
// Volatile, so the store in main keeps the whole block in the link.
volatile uint8_t g_too_much[127U * 1024U];
}  // namespace

extern "C" void SysTick_Handler(void) {}
extern "C" void ADC1_2_IRQHandler(void) {}

int main()
{
    g_too_much[0] = 1U;
    for (;;) {
        __asm volatile("nop");
    }
}
