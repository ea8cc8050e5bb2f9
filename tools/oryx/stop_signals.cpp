#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tool {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kStopByte = 'X';

// What the handler needs, set before it is installed: only async-signal-safe calls
// (write, tcsetattr, _exit) use them.
int g_port_fd = -1;
termios g_saved_port{};
int g_wake[2] = {-1, -1};
volatile std::sig_atomic_t g_caught = 0;
struct sigaction g_previous[std::size(kStopSignals)];

void OnStopSignal(int signal_number)
{
    const int saved_errno = errno;
    // Ignored results: a byte that cannot be written now cannot be written later either.
    [[maybe_unused]] ssize_t ignored = ::write(g_port_fd, &kStopByte, 1);
    if (g_caught != 0) {
        ::tcsetattr(g_port_fd, TCSANOW, &g_saved_port);
        ::_exit(kExitInterrupted);
    }
    g_caught = signal_number;
    ignored = ::write(g_wake[1], &kStopByte, 1);
    errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(int port_fd, const termios& saved)
{
    if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe for Ctrl-C: ") +
                                 std::strerror(errno));
    }
    g_port_fd = port_fd;
    g_saved_port = saved;
    g_caught = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // One handler at a time: the others wait while it runs. No SA_RESTART: a wait ends
    // at the signal.
    sigemptyset(&action.sa_mask);
    for (const int s : kStopSignals) {
        sigaddset(&action.sa_mask, s);
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        // Fails only for a signal that cannot be caught, which these are not.
        ::sigaction(kStopSignals[i], &action, &g_previous[i]);
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
    ::close(g_wake[0]);
    ::close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
    g_port_fd = -1;
}

int StopSignals::WakeFd() const
{
    return g_wake[0];
}

int StopSignals::Caught() const
{
    return g_caught;
}

}  // namespace tool
