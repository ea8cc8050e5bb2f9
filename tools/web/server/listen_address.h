// Where the live view listens: `PORT` or `ADDR:PORT` (`[ADDR]:PORT` for IPv6), the
// loopback address unless another is named. A wildcard address is refused: the page's
// own Host must be one name, and the page can power the motor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct ListenAddress {
    std::string address = "127.0.0.1";  // an IP literal
    uint16_t port = 0;                  // 0: any free port (the one taken is printed)
    bool loopback = true;
};

// The address, or an error naming what is wrong in `text`.
struct ListenParse {
    std::optional<ListenAddress> value;
    std::string error;
};
ListenParse ParseListenAddress(std::string_view text);

}  // namespace web
