#include "script.h"

#include <cstdio>
#include <stdexcept>

#include "faults.h"
#include "sim/board.h"

namespace bench {

void CheckFaultLines(const std::vector<script::Action>& actions)
{
    for (const script::Action& action : actions) {
        std::optional<std::string> error;
        if (action.kind == script::Action::Kind::kFault) {
            error = CheckFault(action.text, action.args);
        } else if (action.kind == script::Action::Kind::kClear) {
            error = CheckClear(action.text);
        }
        // The first bad line throws, so later ones go unreported.
        if (error) {
            throw std::runtime_error("line " + std::to_string(action.line) + ": " + *error);
        }
    }
}

SimScript::SimScript(std::vector<script::Action> actions, ConsoleTap& tap, InjectedFaults& faults)
    : tap_(tap), faults_(faults), runner_(std::move(actions), *this)
{
    // The listener captures this, so the script object must stay in place for as long as the tap
    // may call it.
    tap_.SetLineListener([this] { runner_.OnLine(tap_.Lines().back()); });
}

void SimScript::Send(const std::string& bytes)
{
    ++actions_done_;
    for (char c : bytes) {
        sim::UartHostSend(static_cast<uint8_t>(c));
    }
}

void SimScript::After(uint64_t ms, std::function<void()> action)
{
    sim::Schedule(sim::Now() + sim::MsToTicks(ms), std::move(action));
}

std::optional<std::string> SimScript::SetFault(const std::string& name,
                                               const std::vector<std::string>& args)
{
    ++actions_done_;
    return bench::SetFault(faults_, name, args);
}

std::optional<std::string> SimScript::ClearFault(const std::string& name)
{
    ++actions_done_;
    return bench::ClearFault(faults_, name);
}

void SimScript::Finish(int exit_code, const std::string& diagnostic)
{
    if (!diagnostic.empty()) {
        std::fprintf(stderr, "oryx-sim: %s\n", diagnostic.c_str());
    }
    sim::Exit(exit_code);
}

}  // namespace bench
