#include "script_parser.h"

#include <sstream>
#include <stdexcept>

#include "escapes.h"

namespace script {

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
        throw std::runtime_error("line " + std::to_string(line) + ": " + Quoted(word) +
                                 " is not a number of milliseconds");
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
        throw std::runtime_error("line " + std::to_string(line) + ": bad escape in " +
                                 Quoted(text));
    }
    return *decoded;
}

}  // namespace

std::vector<Action> Parse(const std::string& text)
{
    std::vector<Action> actions;
    // An editor's UTF-8 byte-order mark is no part of the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size())
                                                           : text);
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

        Action action{};
        action.line = number;
        if (verb == "send") {
            action.kind = Action::Kind::kSend;
            action.text = Decode(rest, number);
        } else if (verb == "wait") {
            const auto words = Words(rest);
            if (words.size() != 1) {
                throw std::runtime_error("line " + std::to_string(number) + ": wait MS");
            }
            action.kind = Action::Kind::kWait;
            action.ms = ParseMs(words[0], number);
        } else if (verb == "expect") {
            action.kind = Action::Kind::kExpect;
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
            action.kind = verb == "fault" ? Action::Kind::kFault : Action::Kind::kClear;
            action.text = words[0];
            action.args.assign(words.begin() + 1, words.end());
        } else if (verb == "end") {
            action.kind = Action::Kind::kEnd;
        } else {
            throw std::runtime_error("line " + std::to_string(number) + ": unknown action " +
                                     Quoted(verb));
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

}  // namespace script
