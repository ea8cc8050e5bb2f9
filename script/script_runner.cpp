#include "script_runner.h"

namespace script {

Runner::Runner(std::vector<Action> actions, Target& target)
    : actions_(std::move(actions)), target_(target)
{
}

void Runner::Finish(int exit_code, const std::string& diagnostic)
{
    finished_ = true;
    expecting_ = false;
    target_.Finish(exit_code, diagnostic);
}

void Runner::ApplyLeadingFaults()
{
    while (!finished_ && next_ < actions_.size() && actions_[next_].kind == Action::Kind::kFault) {
        const Action& action = actions_[next_];
        if (auto error = target_.SetFault(action.text, action.args)) {
            Finish(kExitBadScript, "script line " + std::to_string(action.line) + ": " + *error);
            return;
        }
        ++next_;
    }
}

void Runner::Start()
{
    target_.After(0, [this] { Step(); });
}

bool Runner::ConsumeMatchingLine(const std::string& text)
{
    while (!unread_lines_.empty()) {
        const bool match = unread_lines_.front().find(text) != std::string::npos;
        unread_lines_.pop_front();
        if (match) {
            return true;
        }
    }
    return false;
}

void Runner::OnLine(std::string line)
{
    if (finished_) {
        return;
    }
    unread_lines_.push_back(std::move(line));
    if (expecting_ && ConsumeMatchingLine(actions_[next_].text)) {
        expecting_ = false;
        ++next_;
        Step();
    }
}

void Runner::Step()
{
    while (!finished_ && next_ < actions_.size()) {
        const Action& action = actions_[next_];
        switch (action.kind) {
            case Action::Kind::kSend:
                target_.Send(action.text);
                ++next_;
                break;
            case Action::Kind::kWait:
                ++next_;
                target_.After(action.ms, [this] { Step(); });
                return;
            case Action::Kind::kExpect: {
                if (ConsumeMatchingLine(action.text)) {
                    ++next_;
                    break;
                }
                expecting_ = true;
                const uint64_t generation = ++expect_generation_;
                target_.After(action.ms, [this, generation] {
                    if (expecting_ && expect_generation_ == generation) {
                        const Action& waited = actions_[next_];
                        Finish(kExitExpectTimedOut,
                               "script line " + std::to_string(waited.line) + ": no line with '" +
                                   waited.text + "' within " + std::to_string(waited.ms) + " ms");
                    }
                });
                return;
            }
            case Action::Kind::kFault:
                if (auto error = target_.SetFault(action.text, action.args)) {
                    Finish(kExitBadScript,
                           "script line " + std::to_string(action.line) + ": " + *error);
                    return;
                }
                ++next_;
                break;
            case Action::Kind::kClear:
                if (auto error = target_.ClearFault(action.text)) {
                    Finish(kExitBadScript,
                           "script line " + std::to_string(action.line) + ": " + *error);
                    return;
                }
                ++next_;
                break;
            case Action::Kind::kEnd:
                Finish(kExitDone, "");
                return;
        }
    }
    if (!finished_) {
        Finish(kExitDone, "");
    }
}

}  // namespace script
