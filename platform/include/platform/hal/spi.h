// SPI in blocking, polled use: set-up and the full-duplex exchange with a time-out.
#pragma once

#include <cstdint>

#include "platform/hal/def.h"
#include "platform/registers/spi.h"

// A master drives its own NSS input high (SSI) when NSS is software-managed.
constexpr uint32_t SPI_MODE_SLAVE = 0x0U;
constexpr uint32_t SPI_MODE_MASTER = SPI_CR1_MSTR | SPI_CR1_SSI;

constexpr uint32_t SPI_DIRECTION_2LINES = 0x0U;
constexpr uint32_t SPI_DIRECTION_2LINES_RXONLY = SPI_CR1_RXONLY;

// Frame sizes: the CR2.DS codes in place (frame bits - 1).
constexpr uint32_t SPI_DATASIZE_4BIT = 0x3U << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_DATASIZE_8BIT = 0x7U << SPI_CR2_DS_Pos;
constexpr uint32_t SPI_DATASIZE_16BIT = 0xFU << SPI_CR2_DS_Pos;

constexpr uint32_t SPI_POLARITY_LOW = 0x0U;
constexpr uint32_t SPI_POLARITY_HIGH = SPI_CR1_CPOL;
constexpr uint32_t SPI_PHASE_1EDGE = 0x0U;
constexpr uint32_t SPI_PHASE_2EDGE = SPI_CR1_CPHA;

// NSS: software-managed (a GPIO selects the device), or the hardware NSS pin as an input
// or, for a master, as an output.
constexpr uint32_t SPI_NSS_SOFT = SPI_CR1_SSM;
constexpr uint32_t SPI_NSS_HARD_INPUT = 0x0U;
constexpr uint32_t SPI_NSS_HARD_OUTPUT = SPI_CR2_SSOE << 16U;

// Serial clock = PCLK / 2^(code + 1): the CR1.BR codes in place.
constexpr uint32_t SPI_BAUDRATEPRESCALER_2 = 0x0U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_4 = 0x1U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_8 = 0x2U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_16 = 0x3U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_32 = 0x4U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_64 = 0x5U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_128 = 0x6U << SPI_CR1_BR_Pos;
constexpr uint32_t SPI_BAUDRATEPRESCALER_256 = 0x7U << SPI_CR1_BR_Pos;

constexpr uint32_t SPI_FIRSTBIT_MSB = 0x0U;
constexpr uint32_t SPI_FIRSTBIT_LSB = SPI_CR1_LSBFIRST;
constexpr uint32_t SPI_TIMODE_DISABLE = 0x0U;
constexpr uint32_t SPI_TIMODE_ENABLE = SPI_CR2_FRF;
// The CRC unit is not offered: its polynomial register is not part of this layer.
constexpr uint32_t SPI_CRCCALCULATION_DISABLE = 0x0U;
constexpr uint32_t SPI_CRC_LENGTH_DATASIZE = 0x0U;
// An NSS pulse between frames (master, hardware NSS output, first-edge phase only).
constexpr uint32_t SPI_NSS_PULSE_DISABLE = 0x0U;
constexpr uint32_t SPI_NSS_PULSE_ENABLE = SPI_CR2_NSSP;

struct SPI_InitTypeDef {
    uint32_t Mode;               // SPI_MODE_*
    uint32_t Direction;          // SPI_DIRECTION_*
    uint32_t DataSize;           // SPI_DATASIZE_*
    uint32_t CLKPolarity;        // SPI_POLARITY_*
    uint32_t CLKPhase;           // SPI_PHASE_*
    uint32_t NSS;                // SPI_NSS_*
    uint32_t BaudRatePrescaler;  // SPI_BAUDRATEPRESCALER_*
    uint32_t FirstBit;           // SPI_FIRSTBIT_*
    uint32_t TIMode;             // SPI_TIMODE_*
    uint32_t CRCCalculation;     // SPI_CRCCALCULATION_DISABLE
    uint32_t CRCPolynomial;      // unused while the CRC is off
    uint32_t CRCLength;          // SPI_CRC_LENGTH_DATASIZE
    uint32_t NSSPMode;           // SPI_NSS_PULSE_*
};

struct SPI_HandleTypeDef {
    SPI_TypeDef* Instance;
    SPI_InitTypeDef Init;
};

// Sets the SPI up, disabled, from the record (calls HAL_SPI_MspInit first); the RX
// threshold is one frame, so each frame of 8 bits or less is taken as it arrives.
// HAL_ERROR for a setting that is not offered.
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi);
// Pins and clock of the SPI, supplied by the firmware.
void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi);

// Sends Size frames from pTxData while it receives Size frames into pRxData (one byte
// per frame of 8 bits or less, two otherwise), enabling the SPI if needed. Time-out in
// ms of the tick: HAL_TIMEOUT when the exchange has not ended after Timeout ms, the SPI
// is then disabled so that no half-done frame is left; HAL_ERROR for bad arguments or
// when the exchange ended with an overrun or a mode fault (the flag is cleared).
HAL_StatusTypeDef HAL_SPI_TransmitReceive(SPI_HandleTypeDef* hspi, const uint8_t* pTxData,
                                          uint8_t* pRxData, uint16_t Size, uint32_t Timeout);
