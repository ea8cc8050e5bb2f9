#include "listen_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace web {

namespace {

constexpr std::size_t kLongestListenText = 64;

std::optional<uint16_t> ParsePort(std::string_view text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end || value > UINT16_MAX) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

ListenParse ParseListenAddress(std::string_view text)
{
    if (text.size() > kLongestListenText) {
        return {std::nullopt, "an address of more than 64 characters"};
    }
    ListenAddress listen;
    std::string_view port_text = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        } else if (host.find(':') != std::string_view::npos) {
            return {std::nullopt, "an IPv6 address is written [ADDR]:PORT"};
        }
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(std::string(host), error);
        if (error) {
            return {std::nullopt, "'" + std::string(host) + "' is not an IP address"};
        }
        if (address.is_unspecified()) {
            return {std::nullopt, "a wildcard address listens everywhere; name one interface"};
        }
        listen.address = address.to_string();
        listen.loopback = address.is_loopback();
    }
    const std::optional<uint16_t> port = ParsePort(port_text);
    if (!port) {
        return {std::nullopt, "'" + std::string(port_text) + "' is not a port (0..65535)"};
    }
    listen.port = *port;
    return {listen, ""};
}

}  // namespace web
