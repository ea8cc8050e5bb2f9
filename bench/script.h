// A bench script on the simulated board: virtual time, the board's UART and the bench's
// faults (the language and its execution are the shared script library's).
#pragma once

#include <string>
#include <vector>

#include "console_tap.h"
#include "injected_faults.h"
#include "script_runner.h"

namespace bench {

// The program broke a usage rule of the chip (see sim::RuleBreak): the exit code of a
// script run, beside the script's own (script_runner.h).
constexpr int kExitChipRuleBroken = 5;

// Checks every fault and clear line against the bench's faults, so that a bad one is
// found with the rest of the script, before anything runs; throws std::runtime_error
// naming the line.
void CheckFaultLines(const std::vector<script::Action>& actions);

class SimScript final : public script::Target {
public:
    // Fault lines act on the session's `faults`.
    SimScript(std::vector<script::Action> actions, ConsoleTap& tap, InjectedFaults& faults);

    // Applies the fault lines that come before any other action, so they act from reset.
    void ApplyLeadingFaults() { runner_.ApplyLeadingFaults(); }
    // Schedules the first action at the current virtual time.
    void Start() { runner_.Start(); }

    void Send(const std::string& bytes) override;
    void After(uint64_t ms, std::function<void()> action) override;
    std::optional<std::string> SetFault(const std::string& name,
                                        const std::vector<std::string>& args) override;
    std::optional<std::string> ClearFault(const std::string& name) override;
    [[noreturn]] void Finish(int exit_code, const std::string& diagnostic) override;

    // The send, fault and clear actions done so far, leading faults included.
    uint32_t ActionsDone() const { return actions_done_; }

private:
    ConsoleTap& tap_;
    InjectedFaults& faults_;
    script::Runner runner_;
    uint32_t actions_done_ = 0;
};

}  // namespace bench
