// The ENC14 angle sensor on SPI1: set-up, one reading per exchange, and the bus-off
// steadiness test of the preflight.
#pragma once

#include <cstdint>

#include "oryx.h"

void MX_SPI1_Init(void);
HAL_StatusTypeDef Vector_ENC14Read(uint16_t* raw);
HAL_StatusTypeDef Vector_ENC14BusOffTest(void);
