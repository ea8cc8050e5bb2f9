#include "port_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "escapes.h"
#include "output_file.h"

namespace tool {

namespace {

constexpr std::size_t kReadChunk = 4096;
// A long wait is polled in pieces, so its time-out never overflows poll's argument.
constexpr int64_t kLongestPollMs = 1000;
// After a stop signal: how long the stop and the run's report are waited for. A stopped
// run's report is about 4 kB, 0.4 s at 115200 baud.
constexpr auto kStopWait = std::chrono::seconds(1);

}  // namespace

SessionLog::SessionLog(const std::string& path, const std::vector<std::string>& inputs)
{
    if (!path.empty()) {
        file_ = std::make_unique<files::OutputFile>(path, inputs);
    }
}

void SessionLog::Write(double at_s, char direction, const std::string& text)
{
    if (file_ == nullptr) {
        return;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%.6f %c ", at_s, direction);
    file_->Write(stamp + text + "\n");
}

void SessionLog::Close()
{
    if (file_ != nullptr) {
        file_->Close();
    }
}

void SessionLog::Received(double at_s, const std::string& line)
{
    Write(at_s, '<', script::EncodeEscapes(line));
}

void SessionLog::Sent(double at_s, const std::string& bytes)
{
    Write(at_s, '>', script::EncodeEscapes(bytes));
}

void SessionLog::Note(double at_s, const std::string& text)
{
    Write(at_s, '#', text);
}

PortSession::PortSession(SerialPort& port, SessionLog& log, const StopSignals* stop)
    : port_(port), log_(log), stop_(stop), start_(Clock::now())
{
}

double PortSession::Seconds() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

int PortSession::Run(std::vector<script::Action> actions)
{
    script::Runner runner(std::move(actions), *this);
    runner_ = &runner;
    runner.Start();
    while (!finished_) {
        // Run what is due, then wait for the port or the next timer.
        const auto now = Clock::now();
        if (!timers_.empty() && timers_.begin()->first.first <= now) {
            auto due = timers_.extract(timers_.begin());
            due.mapped()();
            continue;
        }
        int timeout_ms = -1;
        if (!timers_.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first.first - now);
            timeout_ms = static_cast<int>(std::min<int64_t>(left.count(), kLongestPollMs));
        }
        if (stop_ != nullptr && stop_->Caught() != 0) {
            runner_ = nullptr;
            return Interrupted();
        }
        pollfd p[2] = {{port_.Fd(), POLLIN, 0},
                       {stop_ != nullptr ? stop_->WakeFd() : -1, POLLIN, 0}};
        const int ready = ::poll(p, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            PortLost(std::string("poll failed: ") + std::strerror(errno));
        } else if (ready > 0) {
            if ((p[0].revents & POLLIN) != 0) {
                ReadPort();
            } else if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                PortLost("the device hung up");
            }
        }
    }
    runner_ = nullptr;
    return exit_code_;
}

int PortSession::Interrupted()
{
    const int signal_number = stop_->Caught();
    finished_ = true;
    timers_.clear();
    log_.Sent(Seconds(), "X");
    const bool running = board_ == Board::kRunning;
    const std::string what = signal_number == SIGINT    ? "INT"
                             : signal_number == SIGTERM ? "TERM"
                                                        : "HUP";
    std::fprintf(stderr, "\noryx: SIG%s: X sent to stop the motor; waiting at most 1 s for %s\n",
                 what.c_str(), running ? "the stop and the run's report" : "the stop");
    log_.Note(Seconds(), "SIG" + what + ": X sent to stop the motor; waiting at most 1 s for " +
                             (running ? "the stop and the run's report" : "the stop"));
    const auto deadline = Clock::now() + kStopWait;
    const Board done = running ? Board::kReported : Board::kIdleStop;
    while (board_ != done && !port_lost_ && Clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{port_.Fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0 && (p.revents & POLLIN) != 0) {
            ReadPort();
        } else if (ready > 0 || (ready < 0 && errno != EINTR)) {
            port_lost_ = true;
        }
    }
    std::string outcome;
    if (running) {
        outcome = stop_line_.empty()
                      ? "no stop within 1 s: the board may still be driving the motor"
                  : board_ == Board::kReported
                      ? "the stop: " + stop_line_ + "; the run's report followed"
                      : "the stop: " + stop_line_ + "; the run's report did not end within 1 s";
    } else {
        outcome = board_ == Board::kIdleStop ? "the stop: no run was going on; the board answered"
                                             : "no answer to X within 1 s";
    }
    std::fprintf(stderr, "oryx: %s\n", outcome.c_str());
    log_.Note(Seconds(), outcome);
    return kExitInterrupted;
}

void PortSession::ReadPort()
{
    char buffer[kReadChunk];
    const ssize_t n = ::read(port_.Fd(), buffer, sizeof(buffer));
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return;
        }
        PortLost(std::string("read failed: ") + std::strerror(errno));
        return;
    }
    if (n == 0) {
        PortLost("the device hung up");
        return;
    }
    // Once stopped by a signal the console is shown as far as it can be (a closed terminal
    // sent the SIGHUP).
    if (!files::WriteAll(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n))) &&
        runner_ != nullptr) {
        Finish(script::kExitBadScript, std::string("standard output: cannot write: ") +
                                           std::strerror(errno) + "; the session cannot go on");
        return;
    }
    for (ssize_t i = 0; i < n && (!finished_ || runner_ == nullptr); ++i) {
        const char c = buffer[i];
        if (c != '\n') {
            partial_line_.push_back(c);
            continue;
        }
        std::string line = std::move(partial_line_);
        partial_line_.clear();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        log_.Received(Seconds(), line);
        TakeLine(std::move(line));
    }
}

void PortSession::TakeLine(std::string line)
{
    if (line.starts_with("CONFIRMED ")) {
        board_ = Board::kRunning;
    } else if (line.find(" LOOP ALL OFF:") != std::string::npos) {
        board_ = Board::kStopped;
        stop_line_ = line;
    } else if (line.starts_with("READY AGAIN") && board_ == Board::kStopped) {
        board_ = Board::kReported;
    } else if (line.starts_with("STOP/RESET; ALL OFF") && board_ != Board::kRunning) {
        board_ = Board::kIdleStop;
    }
    if (runner_ != nullptr) {
        runner_->OnLine(std::move(line));
    }
}

void PortSession::PortLost(const std::string& why)
{
    port_lost_ = true;
    Finish(script::kExitBadScript, port_.Path() + ": " + why + "; the session cannot go on");
}

void PortSession::Send(const std::string& bytes)
{
    log_.Sent(Seconds(), bytes);
    std::size_t done = 0;
    // A short write continues from done. A full output buffer is waited for up to 100 ms at a
    // time, and a lost port ends the loop through finished_.
    while (done < bytes.size() && !finished_) {
        const ssize_t n = ::write(port_.Fd(), bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN) {
            pollfd p{port_.Fd(), POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (errno != EINTR) {
            PortLost(std::string("write failed: ") + std::strerror(errno));
        }
    }
}

void PortSession::After(uint64_t ms, std::function<void()> action)
{
    const auto at = Clock::now() + std::chrono::milliseconds(ms);
    // The sequence number makes timers with the same due time run in the order they were added.
    timers_.emplace(std::make_pair(at, timer_sequence_++), std::move(action));
}

std::optional<std::string> PortSession::SetFault(const std::string& name,
                                                 const std::vector<std::string>&)
{
    return "fault '" + name + "': faults exist only on the simulated bench (oryx-sim --script)";
}

std::optional<std::string> PortSession::ClearFault(const std::string& name)
{
    return "clear '" + name + "': faults exist only on the simulated bench (oryx-sim --script)";
}

void PortSession::Finish(int exit_code, const std::string& diagnostic)
{
    // The first call decides the exit code and the message; later calls change nothing.
    if (finished_) {
        return;
    }
    finished_ = true;
    exit_code_ = exit_code;
    timers_.clear();
    if (!diagnostic.empty()) {
        std::fprintf(stderr, "oryx: %s\n", diagnostic.c_str());
        log_.Note(Seconds(), diagnostic);
    }
}

}  // namespace tool
