// Declarations shared by every subsystem of the firmware: the sample record, the
// control mode, the zero offsets and the platform handles filled at start-up.
#pragma once

#include <cstdint>

#include "oryx_types.h"
#include "platform/hal.h"

// Platform handles, one of each, filled once at start-up.
extern UART_HandleTypeDef huart2;
extern SPI_HandleTypeDef hspi1;
extern ADC_HandleTypeDef hadc1;
extern TIM_HandleTypeDef htim1;

// Halts the firmware in a safe state: interrupts off, main output off, all channel
// outputs disabled, counter stopped. Never returns.
[[noreturn]] void Error_Handler(void);
