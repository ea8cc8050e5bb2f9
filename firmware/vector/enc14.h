// The ENC14 angle sensor on SPI1: set-up, one reading per exchange, and the bus-off
// steadiness test of the preflight.
#pragma once

#include <cstdint>

#include "oryx.h"

constexpr uint32_t VECTOR_ENCODER_TEST_SAMPLES = 1000U;  // readings of the bus-off test
constexpr uint32_t VECTOR_ENCODER_SPAN_LIMIT = 64U;      // counts, 1.4 degrees of the shaft
constexpr uint32_t VECTOR_ENCODER_TEST_RATE_HZ = 5000U;  // the control loop's rate
constexpr uint32_t VECTOR_ENC14_TIMEOUT_MS = 2U;         // one exchange, far above its 1.5 us

// SPI1 master, mode 0, 8-bit frames MSB first, 10.625 MHz, chip select PA4 by software;
// Error_Handler if the set-up fails.
void MX_SPI1_Init(void);
// One reading: PA4 low, two bytes exchanged, PA4 high whatever the result. HAL_OK with
// *raw set to the 14-bit angle, else the exchange's status with *raw untouched
// (HAL_ERROR for a null pointer, with no pin or bus activity).
HAL_StatusTypeDef Vector_ENC14Read(uint16_t* raw);
// 1000 readings at 5 kHz with the outputs off; prints its result line. HAL_OK when every
// reading succeeded on time and none strayed more than 64 counts from the first.
HAL_StatusTypeDef Vector_ENC14BusOffTest(void);
