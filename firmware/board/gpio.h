// Plain GPIO outputs set at start-up: PA4 (angle-sensor chip select, idle high) and
// PC6 (held low for the whole power cycle).
#pragma once

void MX_GPIO_Init(void);
