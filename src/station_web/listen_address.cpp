/*
 * Turns a command-line address into a host and a port, keeping the default host when only a port
 * is given. It accepts a host only when it is a literal IP address.
 */
#include "listen_address.h"

#include <asio/ip/address.hpp>
#include <charconv>

namespace checkin {

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    ListenAddress address;
    std::string_view port = text;
    // Bracketed IPv6: "[::1]:8080" finds "]:" at 4, giving host "::1" and port "8080"; a bracket
    // without "]:" is rejected, and "[]:80" fails on the empty host.
    if (text.starts_with("[")) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        address.port < 0 || address.port > 65535 || address.host.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    asio::ip::make_address(address.host, ec);
    if (ec) return std::nullopt;
    return address;
}

bool is_loopback(const std::string& host) {
    std::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

}  // namespace checkin
