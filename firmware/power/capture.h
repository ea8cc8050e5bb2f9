// Bus-off sample captures: statistics and fault flags of a run of synchronous
// samples, the zero plausibility test, the zero calibration and the printout.
#pragma once

#include <cstdint>

#include "oryx.h"

constexpr uint32_t TEST_SYNC_SAMPLES = 1000U;     // samples of the preflight capture
constexpr uint32_t TEST_ZERO_SAMPLES = 1024U;     // samples of the zero capture, 51.2 ms
constexpr uint16_t TEST_ADC_ZERO_MIN = 1800U;     // lowest plausible zero mean, counts
constexpr uint16_t TEST_ADC_ZERO_MAX = 2300U;     // highest plausible zero mean, counts
constexpr uint16_t TEST_ADC_ZERO_SPAN_MAX = 64U;  // largest plausible bus-off span, counts

struct SyncCapture_t {
    uint32_t samples;
    uint32_t errors;
    uint32_t duration_us;
    uint32_t rate_hz;
    uint16_t first_u;
    uint16_t first_v;
    uint16_t first_w;
    uint16_t last_u;
    uint16_t last_v;
    uint16_t last_w;
    uint16_t min_u;
    uint16_t min_v;
    uint16_t min_w;
    uint16_t max_u;
    uint16_t max_v;
    uint16_t max_w;
    uint16_t mean_u;
    uint16_t mean_v;
    uint16_t mean_w;
    uint16_t cnt_min;
    uint16_t cnt_max;
    uint32_t dir_up_samples;
    uint32_t dir_down_samples;
    int32_t sum_delta_min;
    int32_t sum_delta_max;
    int32_t sum_delta_mean;
    uint32_t fault_flags;
};

// Captures `requested` (at most 4294) synchronous samples; HAL_OK only if all were
// taken without error or fault flag. The record is filled in every case.
HAL_StatusTypeDef CaptureSamples(uint32_t requested, uint8_t enable_outputs,
                                 uint8_t apply_protection, SyncCapture_t* capture);

// 1 if every phase mean lies in 1800..2300 and every span is at most 64 counts.
uint8_t CaptureZeroPlausible(const SyncCapture_t* capture);

// Clears the offsets, captures 1024 samples with the gates off, prints the summary and
// on success stores the three means as the zero offsets.
HAL_StatusTypeDef ZeroCalibrate(void);

void PrintCapture(const char* label, const SyncCapture_t* capture);
