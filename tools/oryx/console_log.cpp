#include "console_log.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "escapes.h"
#include "input_file.h"

namespace tool {

namespace {

// Terminal captures may hold a stray byte or an escape sequence; a file in which more
// than one byte in a hundred is neither text nor ESC is not a console log.
constexpr std::size_t kBinaryShareDivisor = 100;

bool IsTextByte(unsigned char c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == 0x1B;
}

void RejectBinary(const std::string& bytes, const std::string& name)
{
    std::size_t odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) {
            throw std::runtime_error(name +
                                     ": not a console log (binary data: a NUL byte at offset " +
                                     std::to_string(i) + ")");
        }
        if (!IsTextByte(c)) {
            ++odd;
        }
    }
    if (odd > 0 && odd * kBinaryShareDivisor > bytes.size()) {
        throw std::runtime_error(name + ": not a console log (" + std::to_string(odd) + " of " +
                                 std::to_string(bytes.size()) + " bytes are not text)");
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// oryx run's log: "SECONDS.MICROS < TEXT" from the board, "> " sent, "# " notes. The
// direction and TEXT of such a line, matched in one pass whatever its length.
std::optional<std::pair<char, std::string_view>> Stamped(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && IsDigit(line[i])) {
        ++i;
    }
    constexpr std::size_t kMicroDigits = 6;
    if (i == 0 || i + 1 + kMicroDigits + 3 > line.size() || line[i] != '.') {
        return std::nullopt;
    }
    for (std::size_t k = 1; k <= kMicroDigits; ++k) {
        if (!IsDigit(line[i + k])) {
            return std::nullopt;
        }
    }
    i += 1 + kMicroDigits;
    const char direction = line[i + 1];
    if (line[i] != ' ' || line[i + 2] != ' ' ||
        (direction != '<' && direction != '>' && direction != '#')) {
        return std::nullopt;
    }
    return std::make_pair(direction, line.substr(i + 3));
}

}  // namespace

std::vector<LogLine> SplitConsoleLog(const std::string& bytes, const std::string& name)
{
    RejectBinary(bytes, name);
    std::vector<LogLine> lines;
    int number = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", i);
        const std::size_t stop = end == std::string::npos ? bytes.size() : end;
        std::string text = bytes.substr(i, stop - i);
        ++number;
        i = stop;
        if (i < bytes.size()) {
            i += (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        }
        if (const auto stamped = Stamped(text)) {
            if (stamped->first != '<') {
                continue;
            }
            const auto decoded = script::DecodeEscapes(stamped->second);
            text = decoded ? *decoded : std::string(stamped->second);
        }
        lines.push_back(LogLine{number, std::move(text)});
    }
    return lines;
}

std::vector<LogLine> ReadConsoleLog(const std::string& path)
{
    return SplitConsoleLog(files::ReadInput(path, kMostLogBytes, "a console log"), path);
}

}  // namespace tool
