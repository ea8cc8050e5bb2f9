// Timers: the handle and its time-base record. The operations and their constants come
// with the power-stage work and are added here in the same style.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/tim.h"

struct TIM_Base_InitTypeDef {
    uint32_t Prescaler;
    uint32_t CounterMode;
    uint32_t Period;
    uint32_t ClockDivision;
    uint32_t RepetitionCounter;
    uint32_t AutoReloadPreload;
};

struct TIM_HandleTypeDef {
    TIM_TypeDef* Instance;
    TIM_Base_InitTypeDef Init;
};
