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
    // powers up once a serial program has opened it.
    static LiveConsole Pty(bool echo);

    // Where the board's console bytes go.
    ConsoleTap::Emit Output();
    // Waits for a client where there is one to wait for, then starts the pacing.
    void Start();

private:
    LiveConsole(int input_fd, int output_fd, bool echo, bool is_pty);
    void Pace();

    int input_fd_;
    int output_fd_;
    bool echo_;
    bool is_pty_;
};

}  // namespace bench
