// The derived values of the run report, all integer and board-free.
#pragma once

#include <cstdint>

#include "report/run_stats.h"

// Average speed in rpm x 10 of net_counts sensor counts over duration_us:
// net x 600000000 / (duration x 16384), truncated, as a 32-bit value; 0 for no time.
// It has the sensor's sign: negative for logical forward motion.
int32_t Report_RpmX10(int32_t net_counts, uint32_t duration_us);

// Motor counts as output millidegrees: counts x 360000 / 131072, truncated, as a
// 32-bit value (364 counts, one output degree, read 999).
int32_t Report_OutputMdeg(int32_t motor_counts);

// Time between a stage's first and latest control step in us (170 cycles per us);
// 0 until the stage has two steps.
uint32_t Report_StageDurationUs(const SweepStageStats_t* stage);
