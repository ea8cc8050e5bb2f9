/*
 * Turns the raw bytes of a console capture into numbered text lines. ReadConsoleLog loads the file
 * and hands its bytes to SplitConsoleLog, which also serves text already in memory. There
 * RejectBinary looks at the whole input before the splitting starts, so binary data ends in an
 * exception and not in a partial list. Time-stamped lines lose their stamp and have their escapes
 * decoded; other lines pass through as they are.
 */
#include "console_log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "escapes.h"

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
    // In a 200-byte input two odd bytes pass (2 * 100 is not above 200) and three do not; below
    // 100 bytes a single one is enough to reject.
    if (odd > 0 && odd * kBinaryShareDivisor > bytes.size()) {
        throw std::runtime_error(name + ": not a console log (" + std::to_string(odd) + " of " +
                                 std::to_string(bytes.size()) + " bytes are not text)");
    }
}

}  // namespace

std::vector<LogLine> SplitConsoleLog(const std::string& bytes, const std::string& name)
{
    RejectBinary(bytes, name);
    // oryx run's log: "SECONDS < TEXT" from the board, "> " sent, "# " notes.
    static const std::regex kStamped(R"(^[0-9]+\.[0-9]{6} ([<>#]) (.*)$)");
    std::vector<LogLine> lines;
    int number = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t end = bytes.find_first_of("\r\n", i);
        const std::size_t stop = end == std::string::npos ? bytes.size() : end;
        std::string text = bytes.substr(i, stop - i);
        // Counted before the filter below, so a kept line has its number in the file even after
        // skipped ones.
        ++number;
        i = stop;
        if (i < bytes.size()) {
            // CR LF is stepped over as one end; taken singly, the LF would add an empty line and
            // shift the later numbers.
            i += (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        }
        std::smatch stamped;
        if (std::regex_match(text, stamped, kStamped)) {
            if (stamped[1] != "<") {
                continue;
            }
            const auto decoded = script::DecodeEscapes(stamped[2].str());
            // Text that does not decode is kept as it was logged.
            text = decoded ? *decoded : stamped[2].str();
        }
        lines.push_back(LogLine{number, std::move(text)});
    }
    return lines;
}

std::vector<LogLine> ReadConsoleLog(const std::string& path)
{
    // On Linux a directory can be opened for reading, so it is ruled out before the open.
    if (std::filesystem::is_directory(path)) {
        throw std::runtime_error(path + ": is a directory, not a console log");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        throw std::runtime_error(path + ": read error");
    }
    return SplitConsoleLog(content.str(), path);
}

}  // namespace tool
