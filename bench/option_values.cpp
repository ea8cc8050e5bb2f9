/*
 * Formats numbers for messages and parses unsigned option texts, reporting failure through the
 * result's error string. On failure the value may hold the digits read so far, so error is to be
 * checked first.
 */
#include "option_values.h"

#include <sstream>

namespace bench {

std::string Show(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

UnsignedValue UnsignedOption(const std::string& option, const std::string& text, uint64_t max)
{
    UnsignedValue result;
    const std::string wanted = "a whole number 0.." + std::to_string(max);
    if (text.empty()) {
        result.error = option + " needs " + wanted;
        return result;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            result.error = option + " " + text + ": not " + wanted;
            return result;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so it works even at 2^64-1. With max 255 and value 25, digit
        // 5 passes (25 > 25 is false) and 6 fails (25 > 24).
        if (result.value > (max - digit) / 10U) {
            result.error = option + " " + text + ": beyond " + std::to_string(max);
            return result;
        }
        result.value = result.value * 10U + digit;
    }
    return result;
}

}  // namespace bench
