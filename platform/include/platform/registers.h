// The register layer of both boards: every register block the firmware and the
// platform reach, with reference-manual register and bit names.
#pragma once

#include "platform/registers/adc.h"
#include "platform/registers/cortex_m4.h"
#include "platform/registers/dbgmcu.h"
#include "platform/registers/flash.h"
#include "platform/registers/gpio.h"
#include "platform/registers/memory_map.h"
#include "platform/registers/pwr.h"
#include "platform/registers/rcc.h"
#include "platform/registers/spi.h"
#include "platform/registers/syscfg.h"
#include "platform/registers/tim.h"
#include "platform/registers/usart.h"
