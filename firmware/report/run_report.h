// The 32-line report printed after every confirmed command.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "report/run_stats.h"
#include "report/window_report.h"

// Prints the report of the run record; reads the present level of PB12. The record
// is not changed.
void Control_PrintStats(int8_t direction, HAL_StatusTypeDef run_status,
                        const SweepRunStats_t* stats);
