// The trip checks of every sample taken with the sampling engine running, shared by
// the run and the bus-off captures: the operator's X, the over-current line PB12 low,
// TIM1's break flag and phase over-current.
#pragma once

#include <cstdint>

#include "oryx_types.h"
#include "power/current_protection.h"

// The over-current test's counters of consecutive samples in the normal band, one per
// phase, kept by the run or capture: zero at its start, carried from sample to sample.
struct PhaseOverCounts_t {
    uint8_t u;
    uint8_t v;
    uint8_t w;
};

// What the operator's X does to a sample's checks.
typedef uint8_t SampleStop_t;
// Not looked for: with the gates off the byte is left for the console.
constexpr SampleStop_t SAMPLE_STOP_IGNORED = 0U;
// Flagged together with whatever else the sample trips.
constexpr SampleStop_t SAMPLE_STOP_FLAGGED = 1U;
// Ends the checks at once: only TEST_FAULT_USER_STOP is returned, nothing else is read.
constexpr SampleStop_t SAMPLE_STOP_AT_ONCE = 2U;

// Checks one sample in the order X, PB12, break flag, phase currents; the currents only
// when `protect` is set and a zero calibration holds. Returns the TEST_FAULT_* bits
// found, 0 when the sample trips nothing.
uint32_t Sample_Trips(const CurrentRaw_t* sample, SampleStop_t stop, bool protect,
                      PhaseOverCounts_t* over);
