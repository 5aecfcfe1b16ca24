#pragma once
// What the Linux and Windows halves of the UDP socket calls share: the socket headers, the
// address form and the network start.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <cstdint>

namespace mesh_sync::udp {

// Winsock must be started once per process before the first call; Linux has nothing to start.
void start_network();

sockaddr_in socket_address(std::uint32_t host, int port);

}  // namespace mesh_sync::udp
