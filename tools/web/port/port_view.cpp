#include "port_view.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "listen_address.h"
#include "live_reports.h"
#include "live_server.h"
#include "serial_port.h"
#include "stop_signals.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitBadPort = 2;
constexpr int kPollMs = 5;
// The board's report after a stop is waited for this long before the view ends.
constexpr auto kStopWait = std::chrono::seconds(1);
// Bytes written to the port at once: the port's own buffer paces them at its baud.
constexpr std::size_t kMostWrite = 64;

// What the board sent, to the pages and the reports; false once the port is gone.
bool ReadPort(int fd, LiveServer& server, LiveReports& reports)
{
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        server.PublishConsole(bytes);
        reports.Take(bytes);
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool WritePort(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

int ServePort(const PortViewOptions& options)
{
    const ListenParse listen = ParseListenAddress(options.listen);
    if (!listen.value) {
        std::cerr << "oryx: --listen: " << listen.error << "\n";
        return kExitBadPort;
    }
    tool::SerialPort port(options.port);
    ServerConfig config;
    config.listen = *listen.value;
    config.state = {{"kind", "board"}, {"target", "the board on " + options.port}};
    LiveServer server(std::move(config));
    const std::string dir = SessionFolder();
    LiveReports reports(server, dir, "");
    const tool::StopSignals stop(port.Fd(), port.Saved());
    server.Start();
    std::cerr << "oryx: session files in " << dir << "\n";
    std::cerr << "oryx: the live view of " << options.port << ": " << server.Url() << "\n";

    for (;;) {
        pollfd p[2] = {{port.Fd(), POLLIN, 0}, {stop.WakeFd(), POLLIN, 0}};
        ::poll(p, 2, kPollMs);
        if ((p[0].revents & POLLIN) != 0 && !ReadPort(port.Fd(), server, reports)) {
            std::cerr << "oryx: " << options.port << ": the port went away\n";
            return kExitBadPort;
        }
        if ((p[0].revents & (POLLHUP | POLLERR)) != 0 && (p[0].revents & POLLIN) == 0) {
            std::cerr << "oryx: " << options.port << ": the port went away\n";
            return kExitBadPort;
        }
        if (stop.Caught() != 0) {
            break;
        }
        for (const auto& request : server.TakeRequests()) {
            (void)request;
            server.PublishState("fault_message", "a board has no injected faults");
        }
        const std::string input = server.TakeInput(kMostWrite);
        if (!input.empty() && !WritePort(port.Fd(), input)) {
            std::cerr << "oryx: " << options.port << ": write failed: " << std::strerror(errno)
                      << "\n";
            return kExitBadPort;
        }
    }
    // The signal's handler has written X: the stop and its report still reach the pages.
    const auto until = Clock::now() + kStopWait;
    while (Clock::now() < until) {
        pollfd p{port.Fd(), POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0 && !ReadPort(port.Fd(), server, reports)) {
            break;
        }
    }
    std::cerr << "oryx: stopped by a signal; X was sent to the board\n";
    return tool::kExitInterrupted;
}

}  // namespace web
