// The escapes of script text: \r \n \t \\ and \xHH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bench {

// Decodes the escapes of `text`; nullopt on a malformed escape.
std::optional<std::string> DecodeEscapes(std::string_view text);

}  // namespace bench
