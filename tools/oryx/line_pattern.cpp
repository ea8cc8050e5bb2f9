/*
 * Matches a line against a pattern in one pass from left to right, without backtracking. MatchLine
 * steps through pattern and line together and leaves numbers to ReadNumber, which moves the shared
 * position past the digits it takes. Field values wait in a local list and reach the record when
 * the whole line has matched, so a line that does not match leaves the record unchanged.
 */
#include "line_pattern.h"

#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

namespace tool {

namespace {

using nlohmann::json;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Reads a decimal (optionally signed) or hexadecimal number at `pos`.
bool ReadNumber(std::string_view line, std::size_t& pos, char type, json& value)
{
    const std::size_t start = pos;
    if (type == 'd' && pos < line.size() && line[pos] == '-') {
        ++pos;
    }
    const std::size_t digits = pos;
    // The digits are measured first and must then convert in full, so a number too large for 64
    // bits fails the match. In hexadecimal 1F gives 31; a 0x prefix is not part of the number and
    // has to be literal text in the pattern.
    while (pos < line.size() && (type == 'x' ? IsHexDigit(line[pos]) : IsDigit(line[pos]))) {
        ++pos;
    }
    if (pos == digits) {
        return false;
    }
    const char* first = line.data() + start;
    const char* last = line.data() + pos;
    if (type == 'd') {
        int64_t number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        value = number;
        return error == std::errc() && end == last;
    }
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number, type == 'x' ? 16 : 10);
    value = number;
    return error == std::errc() && end == last;
}

}  // namespace

std::string_view PatternPrefix(std::string_view pattern)
{
    // Without a field, find gives npos and the whole pattern is the prefix. The result points into
    // the caller's text.
    return pattern.substr(0, pattern.find('{'));
}

bool MatchLine(std::string_view pattern, std::string_view line, json& record)
{
    std::vector<std::pair<std::string, json>> fields;
    std::size_t p = 0;
    std::size_t pos = 0;
    while (p < pattern.size()) {
        if (pattern[p] != '{') {
            if (pos >= line.size() || line[pos] != pattern[p]) {
                return false;
            }
            ++p;
            ++pos;
            continue;
        }
        const std::size_t close = pattern.find('}', p);
        std::string_view field = pattern.substr(p + 1, close - p - 1);
        p = close + 1;
        char type = 'd';
        if (const auto colon = field.find(':'); colon != std::string_view::npos) {
            type = field[colon + 1];
            field = field.substr(0, colon);
        }
        json value;
        if (type == 'w') {
            // The text ends at the first such character: {a:w}, on "x,y" takes x. If the character
            // is absent the field takes the rest of the line, and the literal then fails to match.
            const std::size_t stop =
                p < pattern.size() ? line.find(pattern[p], pos) : std::string_view::npos;
            const std::size_t end = stop == std::string_view::npos ? line.size() : stop;
            value = std::string(line.substr(pos, end - pos));
            pos = end;
        } else if (type == 'l') {
            // With nothing left on the line the array is empty; " 1 -2" gives [1,-2].
            value = json::array();
            while (pos < line.size()) {
                json item;
                if (line[pos] != ' ') {
                    return false;
                }
                ++pos;
                if (!ReadNumber(line, pos, 'd', item)) {
                    return false;
                }
                value.push_back(item);
            }
        } else if (!ReadNumber(line, pos, type, value)) {
            return false;
        }
        fields.emplace_back("/" + std::string(field), std::move(value));
    }
    if (pos != line.size()) {
        return false;
    }
    for (auto& [path, value] : fields) {
        // The pointer creates missing levels, so log/duration_us lands in an object under log.
        record[json::json_pointer(path)] = std::move(value);
    }
    return true;
}

}  // namespace tool
