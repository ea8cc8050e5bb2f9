// Bench scripts: one action per line, run against the simulated board in virtual time.
//
//   # comment
//   send TEXT          bytes to the board (escapes \r \n \t \\ \xHH), back to back
//   wait MS            let MS milliseconds of virtual time pass
//   expect TEXT [MS]   wait until a console line contains TEXT (default 20000 ms)
//   fault NAME [ARGS]  inject a fault from now on (before any other action: from reset)
//   clear NAME         remove it
//   end                stop (also at the end of the file)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console_tap.h"

namespace bench {

struct ScriptAction {
    enum class Kind { kSend, kWait, kExpect, kFault, kClear, kEnd };
    Kind kind;
    std::string text;               // send and expect: decoded bytes; fault/clear: the name
    std::vector<std::string> args;  // fault arguments
    uint64_t ms = 0;                // wait, expect time-out
    int line = 0;                   // line number in the file, for messages
};

constexpr uint64_t kDefaultExpectMs = 20000;

// Parses a whole script; throws std::runtime_error naming the line on a bad one.
std::vector<ScriptAction> ParseScript(const std::string& text);

// Exit codes of a script run.
constexpr int kExitExpectTimedOut = 3;
// The program broke a usage rule of the chip (see sim::RuleBreak).
constexpr int kExitChipRuleBroken = 5;

class ScriptRunner {
public:
    ScriptRunner(std::vector<ScriptAction> actions, ConsoleTap& tap);

    // Applies the fault lines that come before any other action, so they act from reset.
    void ApplyLeadingFaults();
    // Schedules the first action at the current virtual time.
    void Start();

private:
    void Step();
    bool ConsumeMatchingLine(const std::string& text);
    void OnLine();

    std::vector<ScriptAction> actions_;
    ConsoleTap& tap_;
    std::size_t next_ = 0;
    std::size_t line_cursor_ = 0;  // console lines before this were consumed by expects
    bool expecting_ = false;
    uint64_t expect_generation_ = 0;
};

}  // namespace bench
