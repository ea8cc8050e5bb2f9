#include "plot_events.h"

#include <algorithm>
#include <stdexcept>

#include "escapes.h"
#include "input_file.h"
#include "script_parser.h"

namespace tool {

namespace {

// A run's rows see a few actions each (a send, a stop, a fault or two); more than this
// in one picture is no session of the bench.
constexpr std::size_t kMostEvents = 10000;

// The script's actions that the trace counts, as the plot names them, in order.
std::vector<std::pair<std::string, const script::Action*>> CountedActions(
    const std::vector<script::Action>& actions)
{
    std::vector<std::pair<std::string, const script::Action*>> counted;
    for (const script::Action& action : actions) {
        switch (action.kind) {
            case script::Action::Kind::kSend:
                counted.emplace_back("send " + script::EncodeEscapes(action.text), &action);
                break;
            case script::Action::Kind::kFault: {
                std::string text = "fault " + action.text;
                for (const std::string& arg : action.args) {
                    text += " " + arg;
                }
                counted.emplace_back(text, &action);
                break;
            }
            case script::Action::Kind::kClear:
                counted.emplace_back("clear " + action.text, &action);
                break;
            default:
                break;
        }
    }
    return counted;
}

}  // namespace

ScriptEvents ReadScriptEvents(const Trace& trace, const std::string& script_path)
{
    ScriptEvents out;
    if (!trace.has_script_actions || trace.rows.empty()) {
        return out;
    }
    std::vector<script::Action> actions;
    if (!script_path.empty()) {
        const std::string text =
            files::ReadInput(script_path, script::kMostScriptBytes, "a script");
        try {
            actions = script::Parse(text);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(script_path + ": " + error.what());
        }
    }
    const auto counted = CountedActions(actions);
    const uint32_t most = std::max_element(trace.rows.begin(), trace.rows.end(),
                                           [](const TraceRow& a, const TraceRow& b) {
                                               return a.script_actions < b.script_actions;
                                           })
                              ->script_actions;
    if (!script_path.empty() && most > counted.size()) {
        throw std::runtime_error(script_path + " has " + std::to_string(counted.size()) +
                                 " send, fault and clear actions; the trace counts " +
                                 std::to_string(most) + ": not the script of this trace");
    }
    const auto name = [&](uint32_t number) {  // from 1
        return script_path.empty() ? "action " + std::to_string(number) : counted[number - 1].first;
    };
    // The faults in effect when the kept rows begin, by name.
    std::vector<std::pair<std::string, std::string>> faults;
    if (!script_path.empty()) {
        for (uint32_t k = 0; k < trace.rows.front().script_actions; ++k) {
            const script::Action& action = *counted[k].second;
            std::erase_if(faults, [&action](const auto& f) { return f.first == action.text; });
            if (action.kind == script::Action::Kind::kFault) {
                faults.emplace_back(action.text, counted[k].first.substr(6));
            }
        }
    }
    for (const auto& fault : faults) {
        out.faults_before.push_back(fault.second);
    }
    for (std::size_t i = 1; i < trace.rows.size(); ++i) {
        for (uint32_t k = trace.rows[i - 1].script_actions + 1; k <= trace.rows[i].script_actions;
             ++k) {
            if (out.events.size() >= kMostEvents) {
                throw std::runtime_error("more than " + std::to_string(kMostEvents) +
                                         " script actions in one run: not a trace of the bench");
            }
            out.events.push_back({trace.rows[i].time_s, name(k)});
        }
    }
    return out;
}

}  // namespace tool
