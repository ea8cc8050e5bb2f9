// The operator console: USART2 at 115200 baud 8N1 on PA2/PA3, polled, FIFO off.
#pragma once

#include "platform/hal.h"

extern UART_HandleTypeDef huart2;

void MX_USART2_UART_Init(void);
