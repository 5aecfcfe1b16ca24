/*
 * Implements the socket calls for POSIX, with the file descriptor held in the Socket integer. The
 * listener gets address and port reuse plus broadcast permission, is bound to every interface and
 * is given a receive time-out. The sender only gets broadcast permission. receive() passes
 * MSG_TRUNC so that a truncated datagram can be told apart from one that exactly fills the buffer.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "transports/udp_socket.h"
#include "transports/udp_socket_platform.h"

namespace mesh_sync::udp {

namespace {

int fd(Socket sock) { return static_cast<int>(sock); }

// The setsockopt result is not checked, so a failed option is not reported here.
void set_flag(int sock, int option) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, option, &on, sizeof on);
}

}  // namespace

void start_network() {}

Socket open_sender() {
    // SOCK_CLOEXEC keeps the descriptor out of child processes. A failed socket() returns -1,
    // which equals NO_SOCKET.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock >= 0) set_flag(sock, SO_BROADCAST);
    return sock;
}

Socket open_listener(int listen_port, std::chrono::milliseconds receive_timeout) {
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return NO_SOCKET;
    set_flag(sock, SO_REUSEADDR);
    set_flag(sock, SO_REUSEPORT);  // several stations on one machine share the port
    set_flag(sock, SO_BROADCAST);
    const sockaddr_in any = socket_address(htonl(INADDR_ANY), listen_port);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // errno is saved across close() and restored, so error_text() still reports the bind
        // failure.
        const int error = errno;
        ::close(sock);
        errno = error;
        return NO_SOCKET;
    }
    // Example: 500 ms becomes 500000 µs, giving tv_sec 0 and tv_usec 500000; 1500 ms gives tv_sec
    // 1 and tv_usec 500000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(receive_timeout);
    const timeval timeout{static_cast<time_t>(micros.count() / 1'000'000),
                          static_cast<suseconds_t>(micros.count() % 1'000'000)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return sock;
}

bool send_to(Socket sock, std::string_view datagram, const Address& to) {
    const sockaddr_in destination = socket_address(to.host, to.port);
    return ::sendto(fd(sock), datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&destination), sizeof destination) >= 0;
}

std::optional<Datagram> receive(Socket sock, char* buffer, std::size_t size) {
    // MSG_TRUNC reports the datagram's real length.
    const ssize_t length = ::recv(fd(sock), buffer, size, MSG_TRUNC);
    // Zero covers an empty datagram and a socket that shutdown() has woken. A negative value
    // covers the time-out and other errors.
    if (length <= 0) return std::nullopt;
    const auto real = static_cast<std::size_t>(length);
    // Example: a 5000-byte datagram with a 4096-byte buffer returns length 4096 with truncated
    // set.
    return Datagram{std::min(real, size), real > size};
}

void shutdown(Socket sock) { ::shutdown(fd(sock), SHUT_RDWR); }

void close(Socket& sock) {
    // Resets the handle to NO_SOCKET, so a second close does nothing.
    if (sock >= 0) ::close(fd(sock));
    sock = NO_SOCKET;
}

std::string error_text() { return std::system_category().message(errno); }

}  // namespace mesh_sync::udp
