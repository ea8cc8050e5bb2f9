#include "request_guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace web {

namespace {

constexpr std::size_t kTokenBytes = 16;

// Compares in a time that does not depend on where the texts first differ.
bool SameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        difference |= static_cast<unsigned char>(a[k] ^ b[k]);
    }
    return difference == 0;
}

// The value of `name` in a `k=v&k=v` query or a `k=v; k=v` cookie header.
std::optional<std::string_view> Field(std::string_view text, std::string_view name, char separator)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        std::string_view item = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            return item.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

bool HasToken(const Guard& guard, const Request& request)
{
    const std::size_t question = request.target.find('?');
    if (question != std::string_view::npos) {
        const auto given = Field(request.target.substr(question + 1), "token", '&');
        if (given && SameSecret(*given, guard.token)) {
            return true;
        }
    }
    const auto cookie = Field(request.cookie, guard.cookie, ';');
    return cookie && SameSecret(*cookie, guard.token);
}

}  // namespace

std::string NewToken()
{
    uint8_t bytes[kTokenBytes];
    std::size_t got = 0;
    while (got < sizeof(bytes)) {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno != EINTR) {
            throw std::runtime_error("cannot read the system's random generator");
        }
        got += n > 0 ? static_cast<std::size_t>(n) : 0U;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const uint8_t byte : bytes) {
        token.push_back(kHex[byte >> 4U]);
        token.push_back(kHex[byte & 0xFU]);
    }
    return token;
}

std::vector<std::string> OwnHosts(const std::string& address, unsigned port, bool loopback)
{
    const std::string suffix = ":" + std::to_string(port);
    const bool v6 = address.find(':') != std::string::npos;
    std::vector<std::string> hosts{(v6 ? "[" + address + "]" : address) + suffix};
    if (loopback) {
        hosts.push_back("localhost" + suffix);
    }
    return hosts;
}

std::string TokenCookie(unsigned port)
{
    return "oryx_token_" + std::to_string(port);
}

std::optional<std::string> Refusal(const Guard& guard, const Request& request)
{
    const auto own = [&guard](std::string_view host) {
        return std::find(guard.hosts.begin(), guard.hosts.end(), host) != guard.hosts.end();
    };
    if (!own(request.host)) {
        return "the request's Host is not this server";
    }
    if (request.websocket && !request.origin) {
        return "a WebSocket without an Origin";
    }
    if (request.origin) {
        constexpr std::string_view kScheme = "http://";
        if (!request.origin->starts_with(kScheme) || !own(request.origin->substr(kScheme.size()))) {
            return "the request comes from another site";
        }
    }
    if (!HasToken(guard, request)) {
        return "the request lacks the session's token";
    }
    return std::nullopt;
}

std::string_view TargetPath(std::string_view target)
{
    return target.substr(0, std::min(target.find('?'), target.size()));
}

}  // namespace web
