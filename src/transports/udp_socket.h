#pragma once
// The socket calls of the UDP broadcast transport, the same on Linux and Windows: IPv4
// datagram sockets as plain handles.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mesh_sync::udp {

using Socket = std::intptr_t;
inline constexpr Socket NO_SOCKET = -1;

struct Address {
    std::uint32_t host = 0;  // in network byte order
    int port = 0;
};

// A dotted address or a host name; nothing when neither gives an IPv4 address.
std::optional<Address> resolve(const std::string& host, int port);

// NO_SOCKET on failure, error_text() says why. With `listen_port`, bound to that port on every
// interface, shared with other sockets on this machine and able to hear broadcasts.
Socket open_sender();
Socket open_listener(int listen_port, std::chrono::milliseconds receive_timeout);

// False on failure; error_text() says why.
bool send_to(Socket sock, std::string_view datagram, const Address& to);

struct Datagram {
    std::size_t length = 0;  // bytes in the buffer
    bool truncated = false;  // the datagram was longer than the buffer
};
// Nothing on a time-out, an error or after shutdown().
std::optional<Datagram> receive(Socket sock, char* buffer, std::size_t size);

// Wakes a receive() blocked in another thread.
void shutdown(Socket sock);
void close(Socket& sock);

// The last socket error of this thread, as text.
std::string error_text();

}  // namespace mesh_sync::udp
