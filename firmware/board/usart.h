// The operator console: USART2 at 115200 baud 8N1 on PA2/PA3, polled, FIFO off.
#pragma once

#include "oryx.h"

void MX_USART2_UART_Init(void);

// Polled once per sample while the gates are driven: true when the operator sent X, or
// when a receive error (overrun, framing, noise, parity) may have swallowed one, since
// the lost byte may have been the operator's X. Any other byte is dropped; the error
// flags are left for the console to report once the run is over.
bool Console_StopRequested(void);
