// Core voltage range and the USB Type-C dead-battery pull-downs.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/pwr.h"

// Range 1 (the reset range) in normal or boost mode; boost is needed above 150 MHz.
constexpr uint32_t PWR_REGULATOR_VOLTAGE_SCALE1 = 0x1U;
constexpr uint32_t PWR_REGULATOR_VOLTAGE_SCALE1_BOOST = 0x2U;

// HAL_ERROR for a range this platform does not offer. Needs the PWR clock.
HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t VoltageScaling);
void HAL_PWREx_DisableUCPDDeadBattery(void);
