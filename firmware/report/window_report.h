// One window line of the run report and the mean rule shared by every report line.
#pragma once

#include <cstdint>

#include "report/run_stats.h"

// sum / n truncated toward zero as a 32-bit value; 0 for an empty set.
int32_t SweepWindow_Mean(int64_t sum, uint32_t n);

// A minimum or maximum as printed: 0 when its set is empty, not its starting value.
int32_t Sweep_PrintedExtreme(int32_t value, uint32_t n);

// "<label> n=.. Id=mean[min,max] Iq=.. Isum=.." with the window's own count.
void Sweep_PrintWindow(const char* label, const SweepWindowStats_t* window);
