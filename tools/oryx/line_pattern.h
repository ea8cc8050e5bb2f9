// Matches a console line against a pattern written like the firmware's format string,
// with a named field where the format has a conversion:
//   {path}    signed decimal        {path:u}  unsigned decimal   {path:x}  hexadecimal
//   {path:w}  text up to the next literal character of the pattern (may be empty)
//   {path:l}  a list of " N" signed decimals to the end of the line
// `path` is a JSON pointer below the record, without its leading '/' ("log/duration_us").
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tool {

// True when the whole line matches; the fields are then written into `record`.
bool MatchLine(std::string_view pattern, std::string_view line, nlohmann::json& record);

// The literal text before the first field, by which a line is recognised.
std::string_view PatternPrefix(std::string_view pattern);

}  // namespace tool
