// The run supervisor: executes one confirmed powered command from start to all off.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "report/run_stats.h"

// A sample may come at most 75 us (one and a half PWM periods) after the previous one;
// two late samples in a row stop the run.
constexpr uint32_t TEST_ADC_MAX_INTERVAL_CYCLES = 75U * CLOCK_CYCLES_PER_US;
constexpr uint8_t TEST_ADC_MISS_CONSECUTIVE = 2U;
// Samples without a PWM update tolerated after the start (the fourth ends the run).
constexpr uint8_t TEST_PWM_UPDATE_WAIT_SAMPLES = 3U;

// Runs the command (position: 1..360 output degrees, speed: 1..75 output rpm, in
// `direction` +1 or -1) to its end and rewrites the whole record. HAL_OK only for a
// settled move or a completed speed run. Every return with a record leaves the power
// stage all off; a null record returns HAL_ERROR at once without touching anything.
HAL_StatusTypeDef Control_Run(ControlMode_t control_mode, int8_t direction, int32_t target_value,
                              SweepRunStats_t* stats);
