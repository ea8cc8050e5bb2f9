// Called by the reset code before the data set-up: nothing here may rely on a global.
#include "platform/core.h"
#include "platform/registers.h"

extern "C" {
// The vector table (vectors.S).
extern const uint32_t g_pfnVectors[];

void SystemInit(void)
{
    // CP10 and CP11 full access: the floating-point unit may be used once the write has
    // completed and the pipeline is refilled.
    SCB->CPACR |= (0xFUL << 20);
    __DSB();
    __ISB();
    // The table may also be reached through a boot loader that left VTOR elsewhere.
    SCB->VTOR = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_pfnVectors));
    __DSB();
    // The clock is set up later by the firmware.
}

}  // extern "C"
