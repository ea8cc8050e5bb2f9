// The set-up of a run, the same for the run supervisor, the control loop's tests, the
// parity harness and the Cortex-M4 benchmark: the command checked, the mode set up, the
// start reading taken, the record's raw angles and both stages prepared.
#pragma once

#include <cstdint>

#include "control/control_step.h"
#include "report/run_stats.h"

// Gives the angle the run starts from, once the command is set up: on the board after
// its interlocks (a run ended there returns its end, with a null reason otherwise).
typedef RunEnd_t (*RunStartReading_t)(SweepRunStats_t* stats, uint16_t* start_raw);

// Prepares the run of a fresh loop (ControlLoop_Init) into a cleared record: refuses a
// bad direction, mode or target (BAD_DIRECTION, BAD_MODE, BAD_POSITION_STEP,
// BAD_OUTPUT_SPEED); sets up the mode (a run that read_start refuses still names its
// target in the record); asks read_start for the start reading; then starts the
// record's raw angles and both stages there, the active stage with the mode's length
// and name. Returns the end of a run refused here; its reason is null when the run may
// start.
RunEnd_t ControlLoop_PrepareRun(ControlLoop_t* loop, SweepRunStats_t* stats,
                                RunStartReading_t read_start);
