#include "script.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "escapes.h"
#include "faults.h"
#include "sim/board.h"

namespace bench {

namespace {

std::string TrimLeft(const std::string& s)
{
    const auto start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

std::string TrimRight(const std::string& s)
{
    const auto end = s.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool AllDigits(const std::string& s)
{
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

uint64_t ParseMs(const std::string& word, int line)
{
    if (!AllDigits(word) || word.size() > 12) {
        throw std::runtime_error("line " + std::to_string(line) + ": '" + word +
                                 "' is not a number of milliseconds");
    }
    return std::stoull(word);
}

std::vector<std::string> Words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string word;
    while (in >> word) {
        out.push_back(word);
    }
    return out;
}

std::string Decode(const std::string& text, int line)
{
    auto decoded = DecodeEscapes(text);
    if (!decoded) {
        throw std::runtime_error("line " + std::to_string(line) + ": bad escape in '" + text + "'");
    }
    return *decoded;
}

void Diagnose(const std::string& message)
{
    std::fprintf(stderr, "oryx-sim: %s\n", message.c_str());
}

}  // namespace

std::vector<ScriptAction> ParseScript(const std::string& text)
{
    std::vector<ScriptAction> actions;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        const std::string line = TrimLeft(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto space = line.find_first_of(" \t");
        const std::string verb = line.substr(0, space);
        // The rest of the line after the one separator, kept as it stands for send.
        const std::string rest =
            space == std::string::npos ? std::string() : line.substr(space + 1);

        ScriptAction action{};
        action.line = number;
        if (verb == "send") {
            action.kind = ScriptAction::Kind::kSend;
            action.text = Decode(rest, number);
        } else if (verb == "wait") {
            const auto words = Words(rest);
            if (words.size() != 1) {
                throw std::runtime_error("line " + std::to_string(number) + ": wait MS");
            }
            action.kind = ScriptAction::Kind::kWait;
            action.ms = ParseMs(words[0], number);
        } else if (verb == "expect") {
            action.kind = ScriptAction::Kind::kExpect;
            std::string body = TrimRight(rest);
            action.ms = kDefaultExpectMs;
            const auto last_space = body.find_last_of(" \t");
            if (last_space != std::string::npos && AllDigits(body.substr(last_space + 1))) {
                action.ms = ParseMs(body.substr(last_space + 1), number);
                body = TrimRight(body.substr(0, last_space));
            }
            if (body.empty()) {
                throw std::runtime_error("line " + std::to_string(number) + ": expect TEXT [MS]");
            }
            action.text = Decode(body, number);
        } else if (verb == "fault" || verb == "clear") {
            const auto words = Words(rest);
            if (words.empty() || (verb == "clear" && words.size() != 1)) {
                throw std::runtime_error("line " + std::to_string(number) + ": " + verb + " NAME" +
                                         (verb == "fault" ? " [ARGS]" : ""));
            }
            action.kind = verb == "fault" ? ScriptAction::Kind::kFault : ScriptAction::Kind::kClear;
            action.text = words[0];
            action.args.assign(words.begin() + 1, words.end());
        } else if (verb == "end") {
            action.kind = ScriptAction::Kind::kEnd;
        } else {
            throw std::runtime_error("line " + std::to_string(number) + ": unknown action '" +
                                     verb + "'");
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

ScriptRunner::ScriptRunner(std::vector<ScriptAction> actions, ConsoleTap& tap)
    : actions_(std::move(actions)), tap_(tap)
{
    tap_.SetLineListener([this] { OnLine(); });
}

void ScriptRunner::ApplyLeadingFaults()
{
    while (next_ < actions_.size() && actions_[next_].kind == ScriptAction::Kind::kFault) {
        const ScriptAction& action = actions_[next_];
        if (auto error = SetFault(action.text, action.args)) {
            Diagnose("script line " + std::to_string(action.line) + ": " + *error);
            sim::Exit(2);
        }
        ++next_;
    }
}

void ScriptRunner::Start()
{
    sim::Schedule(sim::Now(), [this] { Step(); });
}

bool ScriptRunner::ConsumeMatchingLine(const std::string& text)
{
    const auto& lines = tap_.Lines();
    for (std::size_t i = line_cursor_; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            line_cursor_ = i + 1;
            return true;
        }
    }
    line_cursor_ = lines.size();
    return false;
}

void ScriptRunner::OnLine()
{
    if (expecting_ && ConsumeMatchingLine(actions_[next_].text)) {
        expecting_ = false;
        ++next_;
        Step();
    }
}

void ScriptRunner::Step()
{
    while (next_ < actions_.size()) {
        const ScriptAction& action = actions_[next_];
        switch (action.kind) {
            case ScriptAction::Kind::kSend:
                for (char c : action.text) {
                    sim::UartHostSend(static_cast<uint8_t>(c));
                }
                ++next_;
                break;
            case ScriptAction::Kind::kWait:
                ++next_;
                sim::Schedule(sim::Now() + sim::MsToTicks(action.ms), [this] { Step(); });
                return;
            case ScriptAction::Kind::kExpect: {
                if (ConsumeMatchingLine(action.text)) {
                    ++next_;
                    break;
                }
                expecting_ = true;
                const uint64_t generation = ++expect_generation_;
                sim::Schedule(sim::Now() + sim::MsToTicks(action.ms), [this, generation] {
                    if (expecting_ && expect_generation_ == generation) {
                        const ScriptAction& waited = actions_[next_];
                        Diagnose("script line " + std::to_string(waited.line) + ": no line with '" +
                                 waited.text + "' within " + std::to_string(waited.ms) + " ms");
                        sim::Exit(kExitExpectTimedOut);
                    }
                });
                return;
            }
            case ScriptAction::Kind::kFault:
                if (auto error = SetFault(action.text, action.args)) {
                    Diagnose("script line " + std::to_string(action.line) + ": " + *error);
                    sim::Exit(2);
                }
                ++next_;
                break;
            case ScriptAction::Kind::kClear:
                if (auto error = ClearFault(action.text)) {
                    Diagnose("script line " + std::to_string(action.line) + ": " + *error);
                    sim::Exit(2);
                }
                ++next_;
                break;
            case ScriptAction::Kind::kEnd:
                sim::Exit(0);
        }
    }
    sim::Exit(0);
}

}  // namespace bench
