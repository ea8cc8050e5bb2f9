/*
 * Measures the board with the outputs off and settles the two flags that the interpreter demands
 * before it arms or runs a command. Preflight_Run clears both and can set only its own, so a zero
 * has to be taken after each preflight. Zero_Run leaves the zero's flag to ZeroCalibrate on
 * success and clears it on failure.
 */
#include "console/preflight.h"

#include <cstdio>

#include "board/clock.h"
#include "oryx.h"
#include "power/capture.h"
#include "power/power_stage.h"
#include "vector/enc14.h"

void Preflight_Run(uint8_t* preflight_valid)
{
    SyncCapture_t capture;

    *preflight_valid = 0U;
    // A zero taken before this preflight no longer counts, whatever its outcome.
    current_offset.u = 0U;
    current_offset.v = 0U;
    current_offset.w = 0U;
    current_offset_valid = 0U;
    PowerStage_AllOff();
    puts("PREFLIGHT START: BUS OFF, rotor still, outputs OFF.\r");

    const HAL_StatusTypeDef adc_status = CaptureSamples(TEST_SYNC_SAMPLES, 0U, 0U, &capture);
    PrintCapture("SYNC BUS-OFF", &capture);
    const uint8_t adc_plausible = CaptureZeroPlausible(&capture);
    printf("PREFLIGHT ADC PLAUSIBILITY: mean=%u..%u span<=%u result=%s\r\n",
           static_cast<unsigned>(TEST_ADC_ZERO_MIN), static_cast<unsigned>(TEST_ADC_ZERO_MAX),
           static_cast<unsigned>(TEST_ADC_ZERO_SPAN_MAX), adc_plausible != 0U ? "PASS" : "FAIL");
    // Runs even after a bad ADC result, so one preflight reports on both; the results are combined
    // only below.
    const HAL_StatusTypeDef encoder_status = Vector_ENC14BusOffTest();

    if (adc_status == HAL_OK && adc_plausible == 1U && encoder_status == HAL_OK &&
        ClockReadyForPoweredTest() == 1U) {
        *preflight_valid = 1U;
        puts("PREFLIGHT PASS; ALL OFF\r");
    } else {
        puts("PREFLIGHT FAIL; POWERED COMMANDS LOCKED; ALL OFF\r");
    }
}

void Zero_Run(void)
{
    PowerStage_AllOff();
    puts("ZERO START: motor current must be zero; outputs OFF.\r");
    if (ZeroCalibrate() == HAL_OK) {
        printf("ZERO PASS: U=%u V=%u W=%u\r\n", static_cast<unsigned>(current_offset.u),
               static_cast<unsigned>(current_offset.v), static_cast<unsigned>(current_offset.w));
    } else {
        // Locks the powered commands whatever state the failed calibration left the flag in.
        current_offset_valid = 0U;
        puts("ZERO FAILED; POWERED COMMANDS LOCKED; ALL OFF\r");
    }
}
