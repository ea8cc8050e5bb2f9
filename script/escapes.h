// The escapes of script text: \r \n \t \\ and \xHH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace script {

// Decodes the escapes of `text`; nullopt on a malformed escape.
std::optional<std::string> DecodeEscapes(std::string_view text);

// The inverse for a log: printable ASCII stays, everything else becomes an escape.
std::string EncodeEscapes(std::string_view bytes);

// Text from a file for a message: its escapes encoded (no terminal code reaches the
// terminal) and cut after kQuotedBytes bytes, in quotes.
constexpr std::size_t kQuotedBytes = 60;
std::string Quoted(std::string_view text);

}  // namespace script
