/*
 * Finds a free UDP port by binding a throwaway socket, reading back the port the system gave it,
 * and closing the socket.
 */
#include "free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

int free_udp_port() {
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Value-initialised, so the address and port are zero: any interface, and a port the system
    // picks.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ::bind(sock, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&any), &length);
    ::close(sock);
    return ntohs(any.sin_port);
}

}  // namespace test_support
