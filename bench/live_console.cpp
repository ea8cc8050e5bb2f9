#include "live_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "sim/board.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Pacing and input polling happen once per millisecond of virtual time.
constexpr sim::Ticks kPaceStep = sim::kTicksPerMs;
constexpr uint8_t kCtrlC = 0x03;
// At 115200 baud (10 bits a byte) the wire carries 11.5 bytes per pace step: the bench
// keeps no more than that many taken bytes waiting for it.
constexpr std::size_t kWireBytesAhead = 12U;
// A power-up's process ends with this code when the client resets the board.
constexpr int kExitReset = 75;

termios g_saved_terminal;
bool g_terminal_raw = false;
Clock::time_point g_wall_start;
sim::Ticks g_virtual_start = 0;

void RestoreTerminal()
{
    if (g_terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
        g_terminal_raw = false;
    }
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nobody listening (a closed pseudo-terminal): the byte is lost
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

LiveConsole::LiveConsole(int input_fd, int output_fd, bool echo, bool is_pty, bool resettable)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      echo_(echo),
      is_pty_(is_pty),
      resettable_(resettable)
{
}

LiveConsole LiveConsole::Terminal(bool echo)
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
        termios raw = g_saved_terminal;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        g_terminal_raw = true;
        std::atexit(RestoreTerminal);
    }
    SetNonBlocking(STDIN_FILENO);
    return LiveConsole(STDIN_FILENO, STDOUT_FILENO, echo, false, false);
}

LiveConsole LiveConsole::Pty(bool echo, bool resettable)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    const char* path = ptsname(master);
    if (path == nullptr || chmod(path, S_IRUSR | S_IWUSR) != 0) {
        throw std::runtime_error("cannot set up the pseudo-terminal");
    }
    // Raw from the start: a line discipline in cooked mode would echo the board's own
    // output back to it as input.
    const int slave = open(path, O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios raw;
        if (tcgetattr(slave, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        close(slave);
    }
    SetNonBlocking(master);
    std::fprintf(stderr, "oryx-sim: console on %s\n", path);
    return LiveConsole(master, master, echo, true, resettable);
}

ConsoleTap::Emit LiveConsole::Output()
{
    const int fd = output_fd_;
    return [fd](const char* data, std::size_t size) { WriteAll(fd, data, size); };
}

void LiveConsole::Start()
{
    if (is_pty_) {
        // Until a client opens the other side the master reports a hang-up.
        std::fprintf(stderr, "oryx-sim: waiting for a serial program to open the port\n");
        for (;;) {
            pollfd p{input_fd_, POLLIN, 0};
            if (poll(&p, 1, 20) >= 0 && (p.revents & POLLHUP) == 0) {
                break;
            }
        }
        // Let the client finish opening (some flush their input as they do).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (resettable_) {
            SuperviseResets();
        }
    }
    g_wall_start = Clock::now();
    g_virtual_start = sim::Now();
    sim::Schedule(sim::Now() + kPaceStep, [this] { Pace(); });
}

bool LiveConsole::ResetHeld() const
{
    // The master reads the settings of the client's side (the slave's).
    termios settings;
    return tcgetattr(input_fd_, &settings) == 0 && cfgetospeed(&settings) == B0;
}

void LiveConsole::SuperviseResets()
{
    const pid_t supervisor = getpid();
    for (;;) {
        while (ResetHeld()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // What the client sent to a board in reset is lost; what this process holds in
        // its buffers is not the child's to write again.
        tcflush(input_fd_, TCIFLUSH);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("oryx-sim: cannot start the board");
            std::_Exit(1);
        }
        if (child == 0) {
            // The board ends with the bench, however the bench ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != supervisor) {
                std::_Exit(1);
            }
            return;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status)) {
            std::_Exit(128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
        }
        if (WEXITSTATUS(status) != kExitReset) {
            std::_Exit(WEXITSTATUS(status));
        }
        std::fprintf(stderr,
                     "oryx-sim: reset by the client (DTR dropped): the board starts again\n");
    }
}

void LiveConsole::Pace()
{
    const auto virtual_elapsed =
        std::chrono::nanoseconds(sim::TicksToNs(sim::Now() - g_virtual_start));
    std::this_thread::sleep_until(g_wall_start + virtual_elapsed);

    if (is_pty_ && ResetHeld()) {
        if (resettable_) {
            sim::Exit(kExitReset);
        }
        if (!reset_refused_) {
            std::fprintf(stderr,
                         "oryx-sim: the client asks for a reset (DTR dropped): not done, "
                         "a trace holds one power-up\n");
            reset_refused_ = true;
        }
    }

    // Bytes are taken only as fast as the wire carries them to the board: the kernel's
    // buffer holds the rest, so a client that writes faster waits as on a serial port,
    // and an X written alone finds at most a pace step's bytes ahead of it.
    const std::size_t pending = sim::UartHostPending();
    if (pending < kWireBytesAhead) {
        uint8_t buffer[kWireBytesAhead];
        const ssize_t n = ::read(input_fd_, buffer, kWireBytesAhead - pending);
        for (ssize_t i = 0; i < n; ++i) {
            if (!is_pty_ && buffer[i] == kCtrlC) {
                sim::Exit(0);
            }
            if (echo_) {
                WriteAll(output_fd_, reinterpret_cast<const char*>(&buffer[i]), 1);
            }
            sim::UartHostSend(buffer[i]);
        }
    }
    sim::Schedule(sim::Now() + kPaceStep, [this] { Pace(); });
}

}  // namespace bench
