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

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // The settings the port had before it was opened here, put back when it is closed.
    const termios& Saved() const { return saved_; }

private:
    std::string path_;
    int fd_ = -1;
    termios saved_{};
    bool restore_ = false;
};

}  // namespace tool
