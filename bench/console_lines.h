// The console's texts: whether a line the board printed is one of them.
#pragma once

#include <string>

namespace bench {

// `line` without its CR LF: empty, or printable ASCII that starts as one of the
// console's lines does (the banner, prompts, refusals, rejections, preflight, zero and
// run reports).
bool IsConsoleText(const std::string& line);

}  // namespace bench
