#pragma once
// Where the page or the board listens, as the command line gives it.

#include <optional>
#include <string>
#include <string_view>

namespace checkin {

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 0;
};

// "[HOST:]PORT" ("[::1]:8080" for IPv6); nothing when it is not one.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

bool is_loopback(const std::string& host);

}  // namespace checkin
