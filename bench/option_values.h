// The values of oryx-sim's options and their limits.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"

namespace bench {

// Bad input of any kind (an option, the script, the bench file, the trace's file).
constexpr int kExitBadInput = 2;

// The longest span of virtual time the board's clock holds, in milliseconds.
constexpr uint64_t kMaxVirtualMs = UINT64_MAX / sim::kTicksPerMs;

struct UnsignedValue {
    uint64_t value = 0;
    std::string error;  // empty when the text was taken
};

// A number as a message about a limit shows it (the stream's shortest form).
std::string Show(double value);

// An unsigned option's text: decimal digits only (no sign, no hexadecimal), at most `max`.
UnsignedValue UnsignedOption(const std::string& option, const std::string& text, uint64_t max);

}  // namespace bench
