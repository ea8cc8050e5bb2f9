#include "serial_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tool {

namespace {

// DTR low this long resets a board whose reset line follows it (an RC of a few ms).
constexpr auto kResetHold = std::chrono::milliseconds(100);

std::runtime_error PortError(const std::string& path, const std::string& what)
{
    return std::runtime_error(path + ": " + what);
}

}  // namespace

SerialPort::SerialPort(const std::string& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw PortError(path, std::string("cannot open: ") + std::strerror(errno));
    }
    if (!::isatty(fd_)) {
        ::close(fd_);
        throw PortError(path, "not a terminal (a serial port or oryx-sim --pty is needed)");
    }
    if (::tcgetattr(fd_, &saved_) != 0) {
        const int error = errno;
        ::close(fd_);
        throw PortError(path, std::string("cannot read its settings: ") + std::strerror(error));
    }
    termios raw = saved_;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::cfsetispeed(&raw, B115200) != 0 || ::cfsetospeed(&raw, B115200) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &raw) != 0) {
        const int error = errno;
        ::close(fd_);
        throw PortError(path, std::string("cannot set 115200 8N1 raw: ") + std::strerror(error));
    }
    raw_ = raw;
    restore_ = true;
    // Bytes that arrived before this session belong to no script.
    ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::Reset()
{
    // A line held low for a quarter of a second; a port without one takes it as nothing.
    ::tcsendbreak(fd_, 0);
    termios hang_up = raw_;
    if (::cfsetospeed(&hang_up, B0) != 0 || ::tcsetattr(fd_, TCSANOW, &hang_up) != 0) {
        throw PortError(path_, std::string("cannot drop DTR: ") + std::strerror(errno));
    }
    std::this_thread::sleep_for(kResetHold);
    if (::tcsetattr(fd_, TCSANOW, &raw_) != 0) {
        throw PortError(path_, std::string("cannot raise DTR again: ") + std::strerror(errno));
    }
    // What came before the reset belongs to no script.
    ::tcflush(fd_, TCIFLUSH);
}

SerialPort::~SerialPort()
{
    if (restore_) {
        ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    ::close(fd_);
}

}  // namespace tool
