#include "control/run_supervisor.h"

#include <cstring>

#include "board/clock.h"
#include "board/usart.h"
#include "control/control_step.h"
#include "control/run_setup.h"
#include "power/current_protection.h"
#include "power/power_stage.h"
#include "power/sync_sampling.h"
#include "vector/angle.h"
#include "vector/enc14.h"
#include "vector/modulation.h"

namespace {

constexpr uint64_t kCyclesPerUs = 170U;

bool Pb12High()
{
    return HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_12) == GPIO_PIN_SET;
}

void EndRun(SweepRunStats_t* stats, const RunEnd_t& end, HAL_StatusTypeDef* result)
{
    stats->fault_flags |= end.fault_bit;
    stats->reason = end.reason;
    *result = (end.success != 0U) ? HAL_OK : HAL_ERROR;
}

// The same way out of every run that got a record: outputs off, sampling stopped,
// all off.
HAL_StatusTypeDef Shutdown(HAL_StatusTypeDef result)
{
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    SyncEngine_Stop();
    PowerStage_AllOff();
    return result;
}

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
    return RunEnd_t{nullptr, 0U, 0U};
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

    HAL_StatusTypeDef result = HAL_ERROR;
    ControlLoop_t loop;
    ControlLoop_Init(&loop, control_mode, direction, target_value, &speed_window);

    const RunEnd_t refused = ControlLoop_PrepareRun(&loop, stats, &ReadStartAngle);
    if (refused.reason != nullptr) {
        EndRun(stats, refused, &result);
        return Shutdown(result);
    }
    if (SyncEngine_Start(1U) != HAL_OK) {
        EndRun(stats, RunEnd_t{"PWM_ADC_START", 0U, 0U}, &result);
        return Shutdown(result);
    }
    // New compare values take effect at the next update event, all three together.
    TIM1->CCMR1 |= TIM_CCMR1_OC1PE | TIM_CCMR1_OC2PE;
    TIM1->CCMR2 |= TIM_CCMR2_OC3PE;
    // A zero vector; it also clears the update flag, so the next one seen means it is
    // in force.
    Sweep_SetDq(Vector_ElectricalAngle(stats->raw_start), 0, 0);

    uint8_t command_pending = 1U;
    uint8_t command_wait_samples = 0U;
    uint8_t timing_consecutive = 0U;
    uint8_t over_u = 0U;
    uint8_t over_v = 0U;
    uint8_t over_w = 0U;
    // The run's time is summed from the sample intervals: the 32-bit cycle counter wraps
    // every 25.3 s, and a move may run for up to 41 s before its time-out.
    uint32_t previous_sample_cycles = DWT->CYCCNT;
    uint64_t run_cycles = 0U;

    RunEnd_t end = {nullptr, 0U, 0U};
    while (loop.stage_index < SWEEP_STAGE_COUNT) {
        CurrentRaw_t raw = {0U, 0U, 0U};
        if (SyncAdc_Read(&raw) != HAL_OK) {
            end = RunEnd_t{"ADC_TIMEOUT", TEST_FAULT_ADC_TIMEOUT, 0U};
            break;
        }
        const uint32_t sample_cycles = DWT->CYCCNT;
        if (sample_cycles - previous_sample_cycles > TEST_ADC_MAX_INTERVAL_CYCLES) {
            ++stats->timing_overruns;
            ++timing_consecutive;
            if (timing_consecutive >= TEST_ADC_MISS_CONSECUTIVE) {
                end = RunEnd_t{"ADC_MISSED", TEST_FAULT_TIMING, 0U};
                break;
            }
        } else {
            timing_consecutive = 0U;
        }
        run_cycles += sample_cycles - previous_sample_cycles;
        previous_sample_cycles = sample_cycles;
        ++stats->adc_samples;

        if (Console_StopRequested()) {
            end = RunEnd_t{"USER_STOP", TEST_FAULT_USER_STOP, 0U};
            break;
        }
        if (!Pb12High()) {
            stats->fault_flags |= TEST_FAULT_PB12_LOW;
        }
        if ((TIM1->SR & TIM_SR_BIF) != 0U) {
            stats->fault_flags |= TEST_FAULT_TIM1_BIF;
        }
        stats->fault_flags |= CurrentFaults(&raw, &over_u, &over_v, &over_w);
        if (stats->fault_flags != 0U) {
            end = RunEnd_t{"CURRENT_BKIN", 0U, 0U};
            break;
        }

        if (command_pending != 0U) {
            if ((TIM1->SR & TIM_SR_UIF) == 0U) {
                ++command_wait_samples;
                if (command_wait_samples <= TEST_PWM_UPDATE_WAIT_SAMPLES) {
                    continue;
                }
                end = RunEnd_t{"PWM_UPDATE_TIMEOUT", TEST_FAULT_TIMING, 0U};
                break;
            }
            TIM1->SR = TIM_SR_FLAGS & ~TIM_SR_UIF;
            command_pending = 0U;
            command_wait_samples = 0U;
            ControlLoop_ClearAverage(&loop);
        }

        if (ControlLoop_AddSample(&loop, stats, &raw, &current_offset) == 0U) {
            continue;
        }
        uint16_t encoder_raw = 0U;
        const uint8_t encoder_ok = (Vector_ENC14Read(&encoder_raw) == HAL_OK) ? 1U : 0U;
        ControlCommand_t command = {0U, 0, 0};
        end = ControlLoop_Step(&loop, stats, encoder_ok, encoder_raw, sample_cycles, &command);
        if (end.reason != nullptr) {
            break;
        }
        Sweep_SetDq(command.electrical, command.vd_ticks, command.vq_ticks);
        ControlLoop_RecordStep(&loop, stats);
        end = ControlLoop_AdvanceStage(&loop, stats);
        if (end.reason != nullptr) {
            break;
        }
    }

    EndRun(stats, end, &result);
    stats->id_integral_q8_final = loop.pi.id_integral_q8;
    stats->iq_integral_q8_final = loop.pi.iq_integral_q8;
    stats->speed_integral_q16_final = loop.speed_integral_q16;
    stats->final_position_counts = -stats->net_counts;
    stats->final_error_counts = stats->target_position_counts - stats->final_position_counts;
    run_cycles += static_cast<uint32_t>(DWT->CYCCNT - previous_sample_cycles);
    stats->duration_us = static_cast<uint32_t>(run_cycles / kCyclesPerUs);
    return Shutdown(result);
}
