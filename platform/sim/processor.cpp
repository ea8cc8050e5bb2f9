// The processor's side of the simulated board: interrupt masking, the halt, tick reads.
#include "platform/core.h"

#include "sim/board.h"
#include "simulated_board.h"

extern "C" {

void __disable_irq(void)
{
    sim::TheBoard().SetInterruptsMasked(true);
}

void __enable_irq(void)
{
    // A tick that expired while masked is taken at once.
    sim::TheBoard().SetInterruptsMasked(false);
}

}  // extern "C"

void Platform_HaltForever(void)
{
    sim::Board& board = sim::TheBoard();
    board.Halt();
    // The program is gone; the board and the bench go on in virtual time until the
    // bench ends the run or nothing is left to happen.
    while (board.RunToNextEvent()) {
    }
    sim::Exit(0);
}

void Platform_TickRead(void)
{
    sim::TheBoard().TickRead();
}
