// Current sampling synchronised to the PWM timer: ADC1's injected sequence U, V, W,
// triggered once per PWM period.
#pragma once

#include <cstdint>

#include "oryx.h"

void MX_ADC1_Init(void);
HAL_StatusTypeDef Adc_ConfigureTim1Trgo(void);
HAL_StatusTypeDef SyncEngine_Start(uint8_t enable_outputs);
void SyncEngine_Stop(void);
HAL_StatusTypeDef SyncAdc_Read(CurrentRaw_t* sample);
