// The firmware's peripheral handles as a power-up leaves them: zero, like all of .bss.
// Tests share one process, so a fixture that does not set up a peripheral must not find
// an earlier test's handle to it (a stop on that handle would reach a block whose clock
// this fresh board has off).
#pragma once

#include "oryx.h"

inline void ClearPeripheralHandles()
{
    hadc1 = {};
    hspi1 = {};
    htim1 = {};
    huart2 = {};
}
