// The run supervisor: executes one confirmed powered command from start to all off.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "report/run_stats.h"

HAL_StatusTypeDef Control_Run(ControlMode_t control_mode, int8_t direction, int32_t target_value,
                              SweepRunStats_t* stats);
