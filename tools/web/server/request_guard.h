// Who may use the live view: a request carries the session's token (in the URL's query
// or the cookie the page sets), names the server itself as its Host, and comes from the
// server's own page when it names an Origin (a WebSocket must). Anything else is
// refused: another site cannot drive the bench from a visitor's browser, and a name
// rebound to this address does not pass as the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct Guard {
    std::string token;
    std::vector<std::string> hosts;  // the Host values that name this server
    std::string cookie;              // the name of the token's cookie
};

// The token's cookie for a server on `port`: cookies are kept per host, not per port, so
// each server's has a name of its own.
std::string TokenCookie(unsigned port);

// A fresh random token (128 bits, hexadecimal) from the system's generator; throws
// std::runtime_error if it cannot be read.
std::string NewToken();

// The Host values for a server on `address` (an IP literal) and `port`: the address
// itself (bracketed for IPv6) and, on a loopback address, `localhost`.
std::vector<std::string> OwnHosts(const std::string& address, unsigned port, bool loopback);

struct Request {
    std::string_view target;  // path and query
    std::string_view host;
    std::optional<std::string_view> origin;
    std::string_view cookie;  // the Cookie header, possibly empty
    bool websocket = false;
};

// Why the request is refused, or nullopt when it may go on.
std::optional<std::string> Refusal(const Guard& guard, const Request& request);

// The path of a target, without its query.
std::string_view TargetPath(std::string_view target);

}  // namespace web
