// The operator's bytes to the console on the simulated board, one console pass each,
// and what the console printed meanwhile.
#pragma once

#include <string>

#include "console/interpreter.h"
#include "sim/board.h"
#include "stdout_capture.h"

inline std::string SendToConsole(ConsoleState_t* state, SweepRunStats_t* stats,
                                 const std::string& bytes)
{
    StdoutCapture capture;
    for (char byte : bytes) {
        sim::UartHostSend(static_cast<uint8_t>(byte));
        Console_Pass(state, stats);
    }
    return capture.Text();
}
