// Bench scripts: one action per line, the same language on the simulated bench and on a
// board's serial port.
//
//   # comment
//   send TEXT          bytes to the board (escapes \r \n \t \\ \xHH), back to back
//   wait MS            let MS milliseconds pass
//   expect TEXT [MS]   wait until a console line contains TEXT (default 20000 ms)
//   fault NAME [ARGS]  inject a fault from now on (before any other action: from reset)
//   clear NAME         remove it
//   end                stop (also at the end of the file)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace script {

struct Action {
    enum class Kind { kSend, kWait, kExpect, kFault, kClear, kEnd };
    Kind kind;
    std::string text;               // send and expect: decoded bytes; fault/clear: the name
    std::vector<std::string> args;  // fault arguments
    uint64_t ms = 0;                // wait, expect time-out
    int line = 0;                   // line number in the file, for messages
};

constexpr uint64_t kDefaultExpectMs = 20000;
// The largest script read: a thousand-run soak's is about 100 kB.
constexpr std::size_t kMostScriptBytes = std::size_t{4} * 1024 * 1024;

// Parses a whole script; throws std::runtime_error naming the line on a bad one.
std::vector<Action> Parse(const std::string& text);

}  // namespace script
