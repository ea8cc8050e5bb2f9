// A serial port for a bench session: raw 115200 8N1, no flow control, as the board's
// console expects. Also works on oryx-sim's pseudo-terminal.
#pragma once

#include <termios.h>

#include <string>

namespace tool {

class SerialPort {
public:
    // Opens and configures `path`; throws std::runtime_error with a clear reason (no such
    // device, not a terminal, settings refused).
    explicit SerialPort(const std::string& path);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Resets the board as a USB serial adapter's lines would be wired to its reset: a
    // break, then DTR (and RTS) dropped for 100 ms by an output speed of 0 (B0) and raised
    // again by the port's own settings. oryx-sim --pty resets at the B0. Throws
    // std::runtime_error if the port refuses the settings.
    void Reset();

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // The settings the port had before it was opened here, put back when it is closed.
    const termios& Saved() const { return saved_; }

private:
    std::string path_;
    int fd_ = -1;
    termios saved_{};
    termios raw_{};
    bool restore_ = false;
};

}  // namespace tool
