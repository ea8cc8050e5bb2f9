// The fault flag set shared by the sample capture, the run and the report, and the
// per-sample phase over-current test.
#pragma once

#include <cstdint>

#include "oryx_types.h"

// One bit per abort cause. Bits are only ever added; bits 13..31 are never set.
constexpr uint32_t TEST_FAULT_PB12_LOW = 1UL << 0;         // over-current line read low
constexpr uint32_t TEST_FAULT_TIM1_BIF = 1UL << 1;         // timer break flag found set
constexpr uint32_t TEST_FAULT_ADC_TIMEOUT = 1UL << 2;      // injected sequence never completed
constexpr uint32_t TEST_FAULT_ADC_U = 1UL << 3;            // phase U over-current
constexpr uint32_t TEST_FAULT_ADC_V = 1UL << 4;            // phase V over-current
constexpr uint32_t TEST_FAULT_ADC_W = 1UL << 5;            // phase W over-current
constexpr uint32_t TEST_FAULT_USER_STOP = 1UL << 6;        // operator sent X
constexpr uint32_t TEST_FAULT_SPI = 1UL << 7;              // angle-sensor read failed
constexpr uint32_t TEST_FAULT_ENCODER_JUMP = 1UL << 8;     // angle jumped between steps
constexpr uint32_t TEST_FAULT_WRONG_DIRECTION = 1UL << 9;  // rotor moved the wrong way
constexpr uint32_t TEST_FAULT_STALL = 1UL << 10;           // no motion, path guard, no settling
constexpr uint32_t TEST_FAULT_TIMING = 1UL << 11;          // sampling out of step with the PWM
constexpr uint32_t SWEEP_FAULT_SPEED = 1UL << 12;          // motor speed above the hard limit

// Over-current thresholds on |reading - zero offset|, 12.207 mA per count.
constexpr int32_t TEST_ADC_NORMAL_DELTA = 148;        // 1806 mA: trips on three samples in a row
constexpr int32_t TEST_ADC_HARD_DELTA = 205;          // 2502 mA: trips on one sample
constexpr uint32_t TEST_ADC_NORMAL_CONSECUTIVE = 3U;  // three PWM periods

// |value|. The one value without a positive counterpart, INT32_MIN, gives INT32_MAX.
int32_t AbsI32(int32_t value);

// Over-current test of one sample against current_offset. Every phase is evaluated
// (U, V, W) and its caller-owned counter of consecutive samples in the normal band
// (zero at the start of a run or capture) updated in place; returns the OR of the
// TEST_FAULT_ADC_U/V/W bits that tripped, or 0.
uint32_t CurrentFaults(const CurrentRaw_t* raw, uint8_t* over_u, uint8_t* over_v, uint8_t* over_w);
