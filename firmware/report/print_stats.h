// The run report as the console prints it after a run: from the run's status, with the
// over-current line's level read as the report is produced.
#pragma once

#include <cstdint>

#include "oryx.h"
#include "report/run_stats.h"

// Prints the report of the run record (never null); the record is not changed.
void Control_PrintStats(int8_t direction, HAL_StatusTypeDef run_status,
                        const SweepRunStats_t* stats);
