// The 32-line report printed after every confirmed command.
#pragma once

#include <cstdint>

#include "report/run_stats.h"
#include "report/window_report.h"

// Prints the report of the run record: `passed` is the run's own verdict, `pb12_high`
// the over-current line's level as the caller read it at the end. The record is not
// changed.
void RunReport_Print(int8_t direction, bool passed, bool pb12_high, const SweepRunStats_t* stats);
