// A console log as text lines: the board's bytes as a terminal or oryx-sim received them
// (any line ends: CR LF, LF or CR alone), or the time-stamped log of oryx run, of which
// only the lines from the board are kept. Terminal colour and cursor sequences are
// dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tool {

// A pipe's log is kept in a temporary file: at most this much. A plain file is read as it
// stands; either a line at a time.
constexpr std::size_t kMostPipedLogBytes = std::size_t{256} * 1024 * 1024;
// A console line is at most a few hundred bytes; a longer one is cut here.
constexpr std::size_t kLongestLogLine = std::size_t{64} * 1024;

struct LogLine {
    int number = 0;  // 1-based line number in the file
    std::string text;
};

// Hands every line of the log at `path` to `take`, in the memory of one line for a
// file of any size (read once to check it is text, then once for its lines). Throws
// std::runtime_error if the file cannot be read, is a pipe's log larger than
// kMostPipedLogBytes, or holds binary data.
void ReadConsoleLog(const std::string& path, const std::function<void(LogLine&&)>& take);

}  // namespace tool
