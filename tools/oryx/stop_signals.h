// Ctrl-C, SIGTERM and SIGHUP during a session on a port stop the motor first: the handler
// writes X to the port at once (a board goes on with a confirmed run to its own end
// otherwise), then wakes the session, which waits a bounded time for the stop and ends.
// A second signal writes X again and exits at once, the port's settings restored.
#pragma once

#include <termios.h>

namespace tool {

// Exit code of a session ended by one of these signals.
constexpr int kExitInterrupted = 130;

class StopSignals {
public:
    // Installs the handlers for the session on the port `port_fd`, whose settings before
    // the session were `saved`; throws std::runtime_error if its wake-up pipe cannot be
    // made.
    StopSignals(int port_fd, const termios& saved);
    // Puts the previous handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a signal came (for poll); its byte need not be read.
    int WakeFd() const;
    // The first signal that came, 0 if none.
    int Caught() const;
};

}  // namespace tool
