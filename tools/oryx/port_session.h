// A bench script on a serial port, in wall-clock time: the console bytes go to standard
// output as received, and optionally every line both ways to a time-stamped log.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output_file.h"

#include "script_runner.h"
#include "serial_port.h"
#include "stop_signals.h"

namespace tool {

// Time-stamped log lines: "SECONDS < TEXT" for a line from the board, "SECONDS > TEXT"
// for bytes sent, TEXT with the script escapes for anything not printable.
class SessionLog {
public:
    // `path` empty: no log. Throws std::runtime_error if the file cannot be written or
    // is one of `inputs`; a line that cannot be written throws too.
    SessionLog(const std::string& path, const std::vector<std::string>& inputs);

    void Received(double at_s, const std::string& line);
    void Sent(double at_s, const std::string& bytes);
    void Note(double at_s, const std::string& text);
    // The end of the log: throws if its last bytes could not be written.
    void Close();

private:
    void Write(double at_s, char direction, const std::string& text);
    std::unique_ptr<files::OutputFile> file_;
};

class PortSession final : public script::Target {
public:
    // `stop` (may be null): the signals that interrupt the session.
    PortSession(SerialPort& port, SessionLog& log, const StopSignals* stop);

    // Runs the script to its end; the exit code of the run (0, 2 when the port fails,
    // 3 when an expect timed out, 130 when a signal stopped it).
    int Run(std::vector<script::Action> actions);

    void Send(const std::string& bytes) override;
    void After(uint64_t ms, std::function<void()> action) override;
    std::optional<std::string> SetFault(const std::string& name,
                                        const std::vector<std::string>& args) override;
    std::optional<std::string> ClearFault(const std::string& name) override;
    void Finish(int exit_code, const std::string& diagnostic) override;

private:
    using Clock = std::chrono::steady_clock;
    double Seconds() const;
    void ReadPort();
    void TakeLine(std::string line);
    void PortLost(const std::string& why);
    // After a stop signal: the X is on its way; the stop and the run's report are waited
    // for a bounded time and the outcome logged.
    int Interrupted();

    // What the board's lines say of its run, followed in every line.
    enum class Board { kIdle, kRunning, kStopped, kReported, kIdleStop };

    SerialPort& port_;
    SessionLog& log_;
    const StopSignals* stop_;
    Board board_ = Board::kIdle;
    std::string stop_line_;  // the LOOP ALL OFF line of the run stopped
    bool port_lost_ = false;
    script::Runner* runner_ = nullptr;
    Clock::time_point start_;
    std::multimap<std::pair<Clock::time_point, uint64_t>, std::function<void()>> timers_;
    uint64_t timer_sequence_ = 0;
    std::string partial_line_;
    bool finished_ = false;
    int exit_code_ = 0;
};

}  // namespace tool
