#include "power/capture.h"

#include <cstdio>
#include <cstring>

#include "board/cycle_time.h"
#include "power/current_protection.h"
#include "power/power_stage.h"
#include "power/pwm_timer.h"
#include "power/sample_trips.h"
#include "power/sync_sampling.h"

namespace {

// The sums behind a capture's means, and the over-current test's counters.
struct CaptureSums_t {
    // 32 bits are ample: 4294 samples of 4095 sum to 17583930.
    uint32_t u;
    uint32_t v;
    uint32_t w;
    int32_t delta;
    // Has to persist from sample to sample, because the normal band trips only on consecutive
    // readings.
    PhaseOverCounts_t over;
};

// Adds the three offset-corrected readings, which cancel when the phase currents balance. With
// offsets of 2050, readings of 2060, 2040 and 2055 give 10 - 10 + 5 = 5. While the offsets are 0
// the result is the plain sum of the readings.
int32_t PhaseSumDelta(const CurrentRaw_t& sample)
{
    return (static_cast<int32_t>(sample.u) - static_cast<int32_t>(current_offset.u)) +
           (static_cast<int32_t>(sample.v) - static_cast<int32_t>(current_offset.v)) +
           (static_cast<int32_t>(sample.w) - static_cast<int32_t>(current_offset.w));
}

void KeepMinimum(uint16_t& minimum, uint16_t value)
{
    if (value < minimum) {
        minimum = value;
    }
}

void KeepMaximum(uint16_t& maximum, uint16_t value)
{
    if (value > maximum) {
        maximum = value;
    }
}

// An empty record: every extreme at the far end of its range.
void ClearCapture(SyncCapture_t* capture)
{
    std::memset(capture, 0, sizeof(*capture));
    // Minima start at the top so that the first sample replaces them; the maxima can start at the
    // 0 left by memset.
    capture->min_u = 0xFFFFU;
    capture->min_v = 0xFFFFU;
    capture->min_w = 0xFFFFU;
    capture->cnt_min = 0xFFFFU;
    capture->sum_delta_min = INT32_MAX;
    capture->sum_delta_max = INT32_MIN;
}

// Where the counter stood when the sample was read: in time means after the trigger at
// 1750 and before the peak, counting up.
void CheckSampleTime(SyncCapture_t* capture)
{
    // Read once, so the range test and the recorded extremes judge the same count.
    const uint16_t cnt = static_cast<uint16_t>(TIM1->CNT & 0xFFFFU);
    // A count equal to the trigger still passes; one equal to TEST_TIM_ARR, the peak, does not.
    if (cnt < VECTOR_ADC_TRIGGER_CCR4 || cnt > TEST_TIM_ARR - 1U ||
        (TIM1->CR1 & TIM_CR1_DIR) != 0U) {
        capture->fault_flags |= TEST_FAULT_TIMING;
    }
    if ((TIM1->CR1 & TIM_CR1_DIR) != 0U) {
        capture->dir_down_samples += 1U;
    } else {
        capture->dir_up_samples += 1U;
    }
    KeepMinimum(capture->cnt_min, cnt);
    KeepMaximum(capture->cnt_max, cnt);
}

void AddSample(SyncCapture_t* capture, CaptureSums_t* sums, const CurrentRaw_t& sample)
{
    if (capture->samples == 0U) {
        capture->first_u = sample.u;
        capture->first_v = sample.v;
        capture->first_w = sample.w;
    }
    capture->last_u = sample.u;
    capture->last_v = sample.v;
    capture->last_w = sample.w;
    KeepMinimum(capture->min_u, sample.u);
    KeepMinimum(capture->min_v, sample.v);
    KeepMinimum(capture->min_w, sample.w);
    KeepMaximum(capture->max_u, sample.u);
    KeepMaximum(capture->max_v, sample.v);
    KeepMaximum(capture->max_w, sample.w);
    sums->u += sample.u;
    sums->v += sample.v;
    sums->w += sample.w;

    const int32_t delta = PhaseSumDelta(sample);
    sums->delta += delta;
    if (delta < capture->sum_delta_min) {
        capture->sum_delta_min = delta;
    }
    if (delta > capture->sum_delta_max) {
        capture->sum_delta_max = delta;
    }
    // Counted last, because the first-sample test above needs the old value.
    capture->samples += 1U;
}

// The means, the duration and the rate, from the sums and the cycle counter's readings
// at the start and the end.
void FinishCapture(SyncCapture_t* capture, const CaptureSums_t& sums, uint32_t start_cycles,
                   uint32_t end_cycles)
{
    if (capture->samples != 0U) {
        capture->mean_u = static_cast<uint16_t>(sums.u / capture->samples);
        capture->mean_v = static_cast<uint16_t>(sums.v / capture->samples);
        capture->mean_w = static_cast<uint16_t>(sums.w / capture->samples);
        capture->sum_delta_mean = sums.delta / static_cast<int32_t>(capture->samples);
    }
    capture->duration_us = CycleTime_ToUs(end_cycles - start_cycles);
    if (capture->duration_us != 0U) {
        capture->rate_hz = capture->samples * 1000000U / capture->duration_us;
    }
}

}  // namespace

HAL_StatusTypeDef CaptureSamples(uint32_t requested, uint8_t enable_outputs,
                                 uint8_t apply_protection, SyncCapture_t* capture)
{
    // Cleared before the start is tried, so a failed start also leaves a defined record.
    ClearCapture(capture);
    if (SyncEngine_Start(enable_outputs) != HAL_OK) {
        // The engine has already left everything all off.
        capture->errors = 1U;
        return HAL_ERROR;
    }
    // With the gates on the operator's X must end the capture; with them off the byte
    // is left for the console.
    const SampleStop_t stop = (enable_outputs != 0U) ? SAMPLE_STOP_FLAGGED : SAMPLE_STOP_IGNORED;
    CaptureSums_t sums = {0U, 0U, 0U, 0, {0U, 0U, 0U}};
    const uint32_t start_cycles = DWT->CYCCNT;

    // Flags are looked at before the next sample, so the sample that trips is still part of the
    // statistics. A request of 0 skips the loop and returns HAL_OK.
    while (capture->samples < requested && capture->fault_flags == 0U) {
        CurrentRaw_t sample;
        if (SyncAdc_Read(&sample) != HAL_OK) {
            capture->errors += 1U;
            capture->fault_flags |= TEST_FAULT_ADC_TIMEOUT;
            break;
        }
        CheckSampleTime(capture);
        AddSample(capture, &sums, sample);
        // ORed in, so that a timing flag raised for the same sample is kept.
        capture->fault_flags |= Sample_Trips(&sample, stop, apply_protection != 0U, &sums.over);
    }

    // Taken before the stop, so the time spent stopping does not lower the rate.
    const uint32_t end_cycles = DWT->CYCCNT;
    // Reached on every way out of the loop, timeout included, and ahead of the arithmetic, so the
    // engine runs no longer than needed.
    SyncEngine_Stop();
    FinishCapture(capture, sums, start_cycles, end_cycles);
    if (capture->samples == requested && capture->errors == 0U && capture->fault_flags == 0U) {
        return HAL_OK;
    }
    return HAL_ERROR;
}

uint8_t CaptureZeroPlausible(const SyncCapture_t* capture)
{
    if (capture == nullptr) {
        return 0U;
    }
    const uint16_t means[3] = {capture->mean_u, capture->mean_v, capture->mean_w};
    // Both limits are inclusive: means of 1800 and 2300 pass, 2301 fails. A record without samples
    // has means of 0 and fails here.
    for (uint16_t mean : means) {
        if (mean < TEST_ADC_ZERO_MIN || mean > TEST_ADC_ZERO_MAX) {
            return 0U;
        }
    }
    const uint16_t spans[3] = {static_cast<uint16_t>(capture->max_u - capture->min_u),
                               static_cast<uint16_t>(capture->max_v - capture->min_v),
                               static_cast<uint16_t>(capture->max_w - capture->min_w)};
    for (uint16_t span : spans) {
        if (span > TEST_ADC_ZERO_SPAN_MAX) {
            return 0U;
        }
    }
    return 1U;
}

HAL_StatusTypeDef ZeroCalibrate(void)
{
    SyncCapture_t capture;
    // Withdrawn before the capture, so a failure below leaves no valid calibration instead of the
    // previous one.
    current_offset.u = 0U;
    current_offset.v = 0U;
    current_offset.w = 0U;
    current_offset_valid = 0U;

    // Protection stays off because over-current is measured against the offsets, which are 0 now:
    // an idle reading of 2050 would lie far beyond the hard threshold of 205.
    if (CaptureSamples(TEST_ZERO_SAMPLES, 0U, 0U, &capture) != HAL_OK) {
        PrintCapture("ZERO FAIL", &capture);
        return HAL_ERROR;
    }
    PrintCapture("ZERO SYNC", &capture);
    if (CaptureZeroPlausible(&capture) == 0U) {
        printf("ZERO PLAUSIBILITY FAIL: mean must be %u..%u and each span <=%u counts.\r\n",
               static_cast<unsigned>(TEST_ADC_ZERO_MIN), static_cast<unsigned>(TEST_ADC_ZERO_MAX),
               static_cast<unsigned>(TEST_ADC_ZERO_SPAN_MAX));
        return HAL_ERROR;
    }
    current_offset.u = capture.mean_u;
    current_offset.v = capture.mean_v;
    current_offset.w = capture.mean_w;
    // Set only once all three offsets are in place, since it vouches for them together.
    current_offset_valid = 1U;
    return HAL_OK;
}

namespace {

void PrintPhase(char phase, uint16_t mean, uint16_t minimum, uint16_t maximum, uint16_t first,
                uint16_t last)
{
    printf("ADC %c mean=%u min=%u max=%u span=%u first=%u last=%u\r\n", phase,
           static_cast<unsigned>(mean), static_cast<unsigned>(minimum),
           static_cast<unsigned>(maximum),
           static_cast<unsigned>(static_cast<uint16_t>(maximum - minimum)),
           static_cast<unsigned>(first), static_cast<unsigned>(last));
}

}  // namespace

void PrintCapture(const char* label, const SyncCapture_t* capture)
{
    // This is the pin level at printing time, while the flags date from the capture, so HIGH can
    // appear beside a latched break.
    const char* pb12 = Pb12High() ? "HIGH" : "LOW";
    printf(
        "%s: samples=%lu errors=%lu duration=%lu us rate=%lu Hz flags=0x%02lX PB12_NOW=%s "
        "BIF_LATCHED=%lu\r\n",
        label, static_cast<unsigned long>(capture->samples),
        static_cast<unsigned long>(capture->errors),
        static_cast<unsigned long>(capture->duration_us),
        static_cast<unsigned long>(capture->rate_hz),
        static_cast<unsigned long>(capture->fault_flags), pb12,
        static_cast<unsigned long>((capture->fault_flags & TEST_FAULT_TIM1_BIF) != 0U ? 1U : 0U));
    PrintPhase('U', capture->mean_u, capture->min_u, capture->max_u, capture->first_u,
               capture->last_u);
    PrintPhase('V', capture->mean_v, capture->min_v, capture->max_v, capture->first_v,
               capture->last_v);
    PrintPhase('W', capture->mean_w, capture->min_w, capture->max_w, capture->first_w,
               capture->last_w);
    printf("TRIGGER CNT after JEOS min=%u max=%u direction_samples up=%lu down=%lu\r\n",
           static_cast<unsigned>(capture->cnt_min), static_cast<unsigned>(capture->cnt_max),
           static_cast<unsigned long>(capture->dir_up_samples),
           static_cast<unsigned long>(capture->dir_down_samples));
    // Without valid offsets the deltas would be raw sums, about 6150 for three readings of 2050,
    // so the line is left out; this also applies to the printout inside ZeroCalibrate.
    if (current_offset_valid != 0U) {
        printf("I_SUM delta counts mean=%ld min=%ld max=%ld; zero U=%u V=%u W=%u\r\n",
               static_cast<long>(capture->sum_delta_mean),
               static_cast<long>(capture->sum_delta_min), static_cast<long>(capture->sum_delta_max),
               static_cast<unsigned>(current_offset.u), static_cast<unsigned>(current_offset.v),
               static_cast<unsigned>(current_offset.w));
    }
}
