// SPI: the handle and its set-up record. The operations and their constants come with
// the angle-sensor work and are added here in the same style.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/spi.h"

struct SPI_InitTypeDef {
    uint32_t Mode;
    uint32_t Direction;
    uint32_t DataSize;
    uint32_t CLKPolarity;
    uint32_t CLKPhase;
    uint32_t NSS;
    uint32_t BaudRatePrescaler;
    uint32_t FirstBit;
    uint32_t TIMode;
    uint32_t CRCCalculation;
    uint32_t CRCPolynomial;
    uint32_t CRCLength;
    uint32_t NSSPMode;
};

struct SPI_HandleTypeDef {
    SPI_TypeDef* Instance;
    SPI_InitTypeDef Init;
};
