/*
 * Splits a typed address into a trimmed host and port, defaulting the port to "5000".
 */
#include "app/link_address.h"

namespace vandrel {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

TcpAddress split_tcp_address(std::string_view address) {
    const auto colon = address.find(':');
    TcpAddress tcp{std::string(trimmed(address.substr(0, colon))), "5000"};
    // For "host: " the part after the colon trims to empty, so "5000" is kept; without a colon
    // substr(0, npos) takes the whole text as the host.
    if (colon != std::string_view::npos && !trimmed(address.substr(colon + 1)).empty()) {
        tcp.port = trimmed(address.substr(colon + 1));
    }
    return tcp;
}

}  // namespace vandrel
