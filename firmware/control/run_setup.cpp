/*
 * Checks a run's command, sets up its mode, takes the start angle and fills in the record from it.
 * The order matters: the range checks guard the mode set-up, and the stages come last because they
 * need both the start angle and the active stage's length. A refusal returns at once and leaves
 * the later steps undone.
 */
#include "control/run_setup.h"

#include "control/position.h"
#include "control/speed_command.h"

namespace {

constexpr const char* kSpeedActiveStageName = "SPEED_ACTIVE_10000MS";

}  // namespace

RunEnd_t ControlLoop_PrepareRun(ControlLoop_t* loop, SweepRunStats_t* stats,
                                RunStartReading_t read_start)
{
    stats->control_mode = loop->control_mode;
    if (loop->direction != 1 && loop->direction != -1) {
        return RunEnd_t{"BAD_DIRECTION", 0U, 0U};
    }
    if (loop->control_mode == CONTROL_MODE_POSITION) {
        if (loop->target_value < 1 || loop->target_value > POSITION_MAX_OUTPUT_DEG) {
            return RunEnd_t{"BAD_POSITION_STEP", 0U, 0U};
        }
        ControlLoop_SetUpPosition(loop, stats);
    } else if (loop->control_mode == CONTROL_MODE_SPEED) {
        if (loop->target_value < 1 || loop->target_value > SPEED_COMMAND_MAX_OUTPUT_RPM) {
            return RunEnd_t{"BAD_OUTPUT_SPEED", 0U, 0U};
        }
        ControlLoop_SetUpSpeed(loop, stats);
    } else {
        return RunEnd_t{"BAD_MODE", 0U, 0U};
    }

    uint16_t start_raw = 0U;
    // A refusal is passed on unchanged, keeping its fault bit for the caller to record.
    const RunEnd_t refused = read_start(stats, &start_raw);
    if (refused.reason != nullptr) {
        return refused;
    }
    stats->raw_start = start_raw;
    stats->raw_previous = start_raw;
    stats->raw_end = start_raw;
    for (uint32_t i = 0U; i < SWEEP_STAGE_COUNT; ++i) {
        SweepStage_Init(&stats->stage[i], sweep_stage_name[i], sweep_target_controls[i], start_raw);
    }
    // Must follow the loop, which gives this stage its table length. Both modes keep their length
    // in this field: a 90 degree move gets 25000 + 500 * 90 = 70000 control steps.
    stats->stage[POSITION_STAGE_ACTIVE].target_controls = loop->position_timeout_controls;
    if (loop->control_mode == CONTROL_MODE_SPEED) {
        stats->stage[POSITION_STAGE_ACTIVE].name = kSpeedActiveStageName;
    }
    return CONTROL_RUN_GOES_ON;
}
