// A console log as text lines: the board's bytes as a terminal or oryx-sim received them
// (any line ends: CR LF, LF or CR alone), or the time-stamped log of oryx run, of which
// only the lines from the board are kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

// The largest console log read: a day's soak on the simulated bench logs about 50 MB.
constexpr std::size_t kMostLogBytes = 256 * 1024 * 1024;

struct LogLine {
    int number = 0;  // 1-based line number in the file
    std::string text;
};

// Throws std::runtime_error if the file cannot be read, is larger than kMostLogBytes or
// holds binary data.
std::vector<LogLine> ReadConsoleLog(const std::string& path);

// The same for text already in memory (`name` for messages).
std::vector<LogLine> SplitConsoleLog(const std::string& bytes, const std::string& name);

}  // namespace tool
