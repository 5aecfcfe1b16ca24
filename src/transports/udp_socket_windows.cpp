/*
 * Implements the socket calls on Winsock, storing the SOCKET handle in the Socket integer. Every
 * socket is opened through a helper that first makes sure Winsock was started once for the
 * process. The listener gets address reuse and broadcast permission, is bound to every interface
 * and is given a receive time-out in milliseconds. receive() turns WSAEMSGSIZE into a full,
 * truncated datagram, because Winsock cannot report the real length.
 */
#include <mutex>
#include <system_error>

#include "transports/udp_socket.h"
#include "transports/udp_socket_platform.h"

namespace mesh_sync::udp {

namespace {

SOCKET handle(Socket sock) { return static_cast<SOCKET>(sock); }

void set_flag(SOCKET sock, int option) {
    const BOOL on = TRUE;
    ::setsockopt(sock, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on);
}

// INVALID_SOCKET is mapped to NO_SOCKET, so callers compare against one value on both platforms.
Socket open_datagram_socket() {
    start_network();
    const SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return sock == INVALID_SOCKET ? NO_SOCKET : static_cast<Socket>(sock);
}

}  // namespace

void start_network() {
    static std::once_flag once;
    // call_once makes concurrent first calls run WSAStartup only once, requesting version 2.2.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

Socket open_sender() {
    const Socket sock = open_datagram_socket();
    if (sock != NO_SOCKET) set_flag(handle(sock), SO_BROADCAST);
    return sock;
}

Socket open_listener(int listen_port, std::chrono::milliseconds receive_timeout) {
    Socket sock = open_datagram_socket();
    if (sock == NO_SOCKET) return NO_SOCKET;
    // On Windows SO_REUSEADDR alone lets several stations on one machine share the port.
    set_flag(handle(sock), SO_REUSEADDR);
    set_flag(handle(sock), SO_BROADCAST);
    const sockaddr_in any = socket_address(htonl(INADDR_ANY), listen_port);
    if (::bind(handle(sock), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // The Winsock error is kept across close() and set back, so error_text() reports the bind
        // failure.
        const int error = WSAGetLastError();
        close(sock);
        WSASetLastError(error);
        return NO_SOCKET;
    }
    // Winsock takes this time-out as a DWORD count of milliseconds, so 500 ms is passed as 500.
    const DWORD timeout = static_cast<DWORD>(receive_timeout.count());
    ::setsockopt(handle(sock), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    return sock;
}

bool send_to(Socket sock, std::string_view datagram, const Address& to) {
    const sockaddr_in destination = socket_address(to.host, to.port);
    // Winsock's sendto takes the length as an int, hence the narrowing cast.
    return ::sendto(handle(sock), datagram.data(), static_cast<int>(datagram.size()), 0,
                    reinterpret_cast<const sockaddr*>(&destination),
                    sizeof destination) != SOCKET_ERROR;
}

std::optional<Datagram> receive(Socket sock, char* buffer, std::size_t size) {
    const int length = ::recv(handle(sock), buffer, static_cast<int>(size), 0);
    // Windows reports a datagram longer than the buffer as an error, with the buffer full.
    if (length == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return Datagram{size, true};
    // Zero or SOCKET_ERROR other than WSAEMSGSIZE (a time-out, a shutdown or another error) gives
    // nothing.
    if (length <= 0) return std::nullopt;
    // An intact datagram is never flagged as truncated on this platform.
    return Datagram{static_cast<std::size_t>(length), false};
}

void shutdown(Socket sock) { ::shutdown(handle(sock), SD_BOTH); }

void close(Socket& sock) {
    // Resets the handle to NO_SOCKET, so repeated close calls do nothing.
    if (sock != NO_SOCKET) ::closesocket(handle(sock));
    sock = NO_SOCKET;
}

// WSAGetLastError is per thread, so this must run on the thread that made the failing call.
std::string error_text() { return std::system_category().message(WSAGetLastError()); }

}  // namespace mesh_sync::udp
