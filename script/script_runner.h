// Runs a parsed bench script against a target: the simulated board in virtual time or a
// serial port in wall-clock time. Each complete console line satisfies at most one
// expect, in order; lines that arrive between expects wait for the next one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script_parser.h"

namespace script {

// Exit codes of a script run.
constexpr int kExitDone = 0;
constexpr int kExitBadScript = 2;
constexpr int kExitExpectTimedOut = 3;

class Target {
public:
    virtual ~Target() = default;
    virtual void Send(const std::string& bytes) = 0;
    // Calls `action` once `ms` milliseconds have passed on the target's clock.
    virtual void After(uint64_t ms, std::function<void()> action) = 0;
    // An error text if the fault cannot be set or cleared.
    virtual std::optional<std::string> SetFault(const std::string& name,
                                                const std::vector<std::string>& args) = 0;
    virtual std::optional<std::string> ClearFault(const std::string& name) = 0;
    // The script is over; `diagnostic` is empty unless something went wrong.
    virtual void Finish(int exit_code, const std::string& diagnostic) = 0;
};

class Runner {
public:
    Runner(std::vector<Action> actions, Target& target);

    // Applies the fault lines that come before any other action, so they act from reset.
    void ApplyLeadingFaults();
    // Schedules the first action now.
    void Start();
    // A complete console line, without its line end.
    void OnLine(std::string line);

private:
    void Step();
    bool ConsumeMatchingLine(const std::string& text);
    void Finish(int exit_code, const std::string& diagnostic);

    std::vector<Action> actions_;
    Target& target_;
    std::size_t next_ = 0;
    std::deque<std::string> unread_lines_;  // not yet looked at by an expect
    bool expecting_ = false;
    bool finished_ = false;
    uint64_t expect_generation_ = 0;
};

}  // namespace script
