#include "control/run_supervisor.h"

#include <cstring>

#include "board/clock.h"
#include "board/cycle_time.h"
#include "control/control_step.h"
#include "control/run_setup.h"
#include "power/current_protection.h"
#include "power/power_stage.h"
#include "power/sample_trips.h"
#include "power/sync_sampling.h"
#include "vector/angle.h"
#include "vector/enc14.h"
#include "vector/modulation.h"

namespace {

// What a run keeps from sample to sample besides the control loop.
struct RunSampling_t {
    // The run's time is summed from the sample intervals: the 32-bit cycle counter wraps
    // every 25.3 s, and a move may run for up to 41 s before its time-out.
    uint32_t previous_sample_cycles;
    uint64_t run_cycles;
    uint8_t late_in_a_row;
    // Set until the first PWM update shows the start's zero vector in force.
    uint8_t update_pending;
    uint8_t update_wait_samples;
    PhaseOverCounts_t over;
};

// The board's interlocks at the start, then the angle sensor's first reading.
RunEnd_t ReadStartAngle(SweepRunStats_t* stats, uint16_t* start_raw)
{
    if (ClockReadyForPoweredTest() == 0U) {
        return RunEnd_t{"CLOCK", 0U, 0U};
    }
    if (current_offset_valid == 0U) {
        return RunEnd_t{"NO_ZERO", 0U, 0U};
    }
    if (!Pb12High()) {
        return RunEnd_t{"PB12_LOW", TEST_FAULT_PB12_LOW, 0U};
    }
    if (Vector_ENC14Read(start_raw) != HAL_OK) {
        ++stats->spi_errors;
        return RunEnd_t{"SPI_START", TEST_FAULT_SPI, 0U};
    }
    return CONTROL_RUN_GOES_ON;
}

// Sampling with the gates on, the compare values preloaded (new ones take effect at the
// next update event, all three together) and a zero vector written, which also clears
// the update flag, so the next one seen means it is in force.
RunEnd_t StartSampling(uint16_t start_raw)
{
    if (SyncEngine_Start(1U) != HAL_OK) {
        return RunEnd_t{"PWM_ADC_START", 0U, 0U};
    }
    TIM1->CCMR1 |= TIM_CCMR1_OC1PE | TIM_CCMR1_OC2PE;
    TIM1->CCMR2 |= TIM_CCMR2_OC3PE;
    Sweep_SetDq(Vector_ElectricalAngle(start_raw), 0, 0);
    return CONTROL_RUN_GOES_ON;
}

// A sample is late more than 75 us after the previous one; the second late one in a
// row ends the run.
RunEnd_t TimeSample(RunSampling_t* run, SweepRunStats_t* stats, uint32_t sample_cycles)
{
    if (sample_cycles - run->previous_sample_cycles > TEST_ADC_MAX_INTERVAL_CYCLES) {
        ++stats->timing_overruns;
        ++run->late_in_a_row;
        if (run->late_in_a_row >= TEST_ADC_MISS_CONSECUTIVE) {
            return RunEnd_t{"ADC_MISSED", TEST_FAULT_TIMING, 0U};
        }
    } else {
        run->late_in_a_row = 0U;
    }
    run->run_cycles += sample_cycles - run->previous_sample_cycles;
    run->previous_sample_cycles = sample_cycles;
    return CONTROL_RUN_GOES_ON;
}

// The operator's X ends the run as a stop; any other trip, seen now or before, as a
// break.
RunEnd_t CheckTrips(RunSampling_t* run, SweepRunStats_t* stats, const CurrentRaw_t* raw)
{
    const uint32_t trips = Sample_Trips(raw, SAMPLE_STOP_AT_ONCE, true, &run->over);
    if (trips == TEST_FAULT_USER_STOP) {
        return RunEnd_t{"USER_STOP", TEST_FAULT_USER_STOP, 0U};
    }
    stats->fault_flags |= trips;
    if (stats->fault_flags != 0U) {
        return RunEnd_t{"CURRENT_BKIN", 0U, 0U};
    }
    return CONTROL_RUN_GOES_ON;
}

// Until the first PWM update the samples are not used; the fourth without one ends the
// run. At the update the averaging starts afresh; until then update_pending stays set.
RunEnd_t AwaitFirstUpdate(RunSampling_t* run, ControlLoop_t* loop)
{
    if (run->update_pending == 0U) {
        return CONTROL_RUN_GOES_ON;
    }
    if ((TIM1->SR & TIM_SR_UIF) == 0U) {
        ++run->update_wait_samples;
        if (run->update_wait_samples <= TEST_PWM_UPDATE_WAIT_SAMPLES) {
            return CONTROL_RUN_GOES_ON;
        }
        return RunEnd_t{"PWM_UPDATE_TIMEOUT", TEST_FAULT_TIMING, 0U};
    }
    TIM1->SR = TIM_SR_FLAGS & ~TIM_SR_UIF;
    run->update_pending = 0U;
    run->update_wait_samples = 0U;
    ControlLoop_ClearAverage(loop);
    return CONTROL_RUN_GOES_ON;
}

// A control step: the angle read, the step computed, its voltage command written, the
// statistics taken and the stage moved on.
RunEnd_t ControlStep(ControlLoop_t* loop, SweepRunStats_t* stats, uint32_t sample_cycles)
{
    uint16_t encoder_raw = 0U;
    const uint8_t encoder_ok = (Vector_ENC14Read(&encoder_raw) == HAL_OK) ? 1U : 0U;
    ControlCommand_t command = {0U, 0, 0};
    const RunEnd_t end =
        ControlLoop_Step(loop, stats, encoder_ok, encoder_raw, sample_cycles, &command);
    if (end.reason != nullptr) {
        return end;
    }
    Sweep_SetDq(command.electrical, command.vd_ticks, command.vq_ticks);
    ControlLoop_RecordStep(loop, stats);
    return ControlLoop_AdvanceStage(loop, stats);
}

// One sample of the run, read, timed and checked; every fourth one in force makes a
// control step.
RunEnd_t RunSample(RunSampling_t* run, ControlLoop_t* loop, SweepRunStats_t* stats)
{
    CurrentRaw_t raw = {0U, 0U, 0U};
    if (SyncAdc_Read(&raw) != HAL_OK) {
        return RunEnd_t{"ADC_TIMEOUT", TEST_FAULT_ADC_TIMEOUT, 0U};
    }
    const uint32_t sample_cycles = DWT->CYCCNT;
    RunEnd_t end = TimeSample(run, stats, sample_cycles);
    if (end.reason != nullptr) {
        return end;
    }
    ++stats->adc_samples;
    end = CheckTrips(run, stats, &raw);
    if (end.reason != nullptr) {
        return end;
    }
    end = AwaitFirstUpdate(run, loop);
    if (end.reason != nullptr || run->update_pending != 0U) {
        return end;
    }
    if (ControlLoop_AddSample(loop, stats, &raw, &current_offset) == 0U) {
        return CONTROL_RUN_GOES_ON;
    }
    return ControlStep(loop, stats, sample_cycles);
}

// The same way out of every run that got a record: the end recorded, outputs off,
// sampling stopped, all off.
HAL_StatusTypeDef Shutdown(SweepRunStats_t* stats, const RunEnd_t& end)
{
    stats->fault_flags |= end.fault_bit;
    stats->reason = end.reason;
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    SyncEngine_Stop();
    PowerStage_AllOff();
    return (end.success != 0U) ? HAL_OK : HAL_ERROR;
}

}  // namespace

HAL_StatusTypeDef Control_Run(ControlMode_t control_mode, int8_t direction, int32_t target_value,
                              SweepRunStats_t* stats)
{
    // Kept out of the stack frame; cleared by every run.
    static SpeedWindow_t speed_window;

    if (stats == nullptr) {
        return HAL_ERROR;
    }
    std::memset(stats, 0, sizeof(*stats));
    SpeedWindow_Clear(&speed_window);
    stats->reason = "INIT";
    ControlLoop_t loop;
    ControlLoop_Init(&loop, control_mode, direction, target_value, &speed_window);

    RunEnd_t end = ControlLoop_PrepareRun(&loop, stats, &ReadStartAngle);
    if (end.reason == nullptr) {
        end = StartSampling(stats->raw_start);
    }
    if (end.reason != nullptr) {
        return Shutdown(stats, end);
    }

    RunSampling_t run = {DWT->CYCCNT, 0U, 0U, 1U, 0U, {0U, 0U, 0U}};
    while (end.reason == nullptr && loop.stage_index < SWEEP_STAGE_COUNT) {
        end = RunSample(&run, &loop, stats);
    }

    stats->id_integral_q8_final = loop.pi.id_integral_q8;
    stats->iq_integral_q8_final = loop.pi.iq_integral_q8;
    stats->speed_integral_q16_final = loop.speed_integral_q16;
    stats->final_position_counts = -stats->net_counts;
    stats->final_error_counts = stats->target_position_counts - stats->final_position_counts;
    run.run_cycles += static_cast<uint32_t>(DWT->CYCCNT - run.previous_sample_cycles);
    stats->duration_us = static_cast<uint32_t>(run.run_cycles / CycleTime_PerUs());
    return Shutdown(stats, end);
}
