/*
 * Holds the platform-neutral socket helpers: building an IPv4 sockaddr_in, and resolving a dotted
 * address or a host name to an Address.
 */
#include "transports/udp_socket.h"

#include "transports/udp_socket_platform.h"

namespace mesh_sync::udp {

// The host is stored unchanged, so it must already be in network byte order; only the port goes
// through htons.
sockaddr_in socket_address(std::uint32_t host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = host;
    return address;
}

std::optional<Address> resolve(const std::string& host, int port) {
    // On Windows, Winsock has to be started before inet_pton or getaddrinfo can be called.
    start_network();
    in_addr result{};
    // A dotted IPv4 address is taken as it is, without a name lookup.
    if (::inet_pton(AF_INET, host.c_str(), &result) == 1) return Address{result.s_addr, port};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Only the first IPv4 result is used, and the list is freed after its address has been copied
    // out.
    result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return Address{result.s_addr, port};
}

}  // namespace mesh_sync::udp
