#pragma once
// The WiFi form of the Link row's address: a host, optionally followed by a colon and a port.

#include <string>
#include <string_view>

namespace vandrel {

struct TcpAddress {
    std::string host;
    std::string port;  // as typed; "5000" when none is given
};

// Splits at the first colon; both parts trimmed. The host may come out empty.
TcpAddress split_tcp_address(std::string_view address);

}  // namespace vandrel
