// The platform API of both boards: the register layer and the HAL-like operations the
// firmware calls, each implemented once at register level (platform/drivers).
#pragma once

#include "platform/core.h"
#include "platform/hal/adc.h"
#include "platform/hal/config.h"
#include "platform/hal/cortex.h"
#include "platform/hal/def.h"
#include "platform/hal/flash.h"
#include "platform/hal/gpio.h"
#include "platform/hal/pwr.h"
#include "platform/hal/rcc.h"
#include "platform/hal/spi.h"
#include "platform/hal/tick.h"
#include "platform/hal/tim.h"
#include "platform/hal/uart.h"
#include "platform/registers.h"
