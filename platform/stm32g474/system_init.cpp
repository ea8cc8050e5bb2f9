// Called by the reset code before the data set-up: nothing here may rely on a global.
#include "platform/registers.h"

extern "C" void SystemInit(void)
{
    // CP10 and CP11 full access: the floating-point unit may be used. The vector table
    // stays at the flash origin; the clock is set up later by the firmware.
    SCB->CPACR |= (0xFUL << 20);
}
