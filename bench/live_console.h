// A live console: the terminal or a pseudo-terminal, with virtual time paced to real
// time so that the 200 ms, 5 s and 10 s rules behave as on the bench.
#pragma once

#include <string>

#include "console_tap.h"

namespace bench {

class LiveConsole {
public:
    // On the terminal: standard input raw (when it is a terminal), optional local echo.
    static LiveConsole Terminal(bool echo);
    // On a new pseudo-terminal (mode 0600) whose path goes to standard error; the board
    // powers up once a serial program has opened it. With `resettable`, the client resets
    // the board as a reset line wired to DTR would: its output speed set to 0 (B0, which on
    // a serial port drops DTR) holds the board in reset, a speed again lets it start
    // afresh. A pseudo-terminal has no break and no modem lines to see.
    static LiveConsole Pty(bool echo, bool resettable);

    // Where the board's console bytes go.
    ConsoleTap::Emit Output();
    // Waits for a client where there is one to wait for, then starts the pacing.
    void Start();

private:
    LiveConsole(int input_fd, int output_fd, bool echo, bool is_pty, bool resettable);
    void Pace();
    // True while the client holds the board in reset (its output speed is 0).
    bool ResetHeld() const;
    // Each power-up runs in a child process of its own, this one waiting: returns in the
    // child, which runs the board; never returns here.
    void SuperviseResets();

    int input_fd_;
    int output_fd_;
    bool echo_;
    bool is_pty_;
    bool resettable_;
    bool reset_refused_ = false;
};

}  // namespace bench
