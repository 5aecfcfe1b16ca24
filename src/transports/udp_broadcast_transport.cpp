#include "transports/udp_broadcast_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "sync/mesh_debug_log.h"
#include "sync/received_lines.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

int port_from_text(std::string_view text) {
    text = text_base::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    const bool whole = error == std::errc{} && end == text.data() + text.size();
    return whole && port > 0 && port <= 65535 ? port : UDPBroadcastTransport::DEFAULT_PORT;
}

std::string address_from_text(std::string_view text) {
    text = text_base::trim(text);
    return std::string(text.empty() ? UDPBroadcastTransport::DEFAULT_ADDRESS : text);
}

std::string error_text(int error) { return std::system_category().message(error); }

void set_flag(int sock, int level, int option) {
    const int on = 1;
    ::setsockopt(sock, level, option, &on, sizeof on);
}

in_addr resolve_ipv4(const std::string& address) {
    in_addr result{};
    if (::inet_pton(AF_INET, address.c_str(), &result) == 1) return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        throw TransportError("unknown broadcast address '" + address + "'");
    }
    result = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return result;
}

void close_socket(int& sock) {
    if (sock >= 0) ::close(sock);
    sock = -1;
}

}  // namespace

UDPBroadcastTransport::UDPBroadcastTransport(std::string_view port_, std::string_view address_,
                                             std::string_view tag_)
    : port(port_from_text(port_)),
      address(address_from_text(address_)),
      tag(text_base::trim(tag_)) {}

UDPBroadcastTransport::~UDPBroadcastTransport() { stop(); }

void UDPBroadcastTransport::start() {
    if (_rx_thread.joinable()) return;
    _destination.sin_family = AF_INET;
    _destination.sin_port = htons(static_cast<std::uint16_t>(port));
    _destination.sin_addr = resolve_ipv4(address);

    int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rx < 0) throw TransportError("cannot open a UDP socket: " + error_text(errno));
    set_flag(rx, SOL_SOCKET, SO_REUSEADDR);
    set_flag(rx, SOL_SOCKET, SO_REUSEPORT);  // several stations on one machine share the port
    set_flag(rx, SOL_SOCKET, SO_BROADCAST);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(rx, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        const int error = errno;
        close_socket(rx);
        throw TransportError("cannot listen on UDP port " + std::to_string(port) + ": " +
                             error_text(error));
    }
    // The receive time-out bounds how long stop() waits for the thread.
    const timeval timeout{0, 500'000};
    ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (tx < 0) {
        const int error = errno;
        close_socket(rx);
        throw TransportError("cannot open a UDP socket: " + error_text(error));
    }
    set_flag(tx, SOL_SOCKET, SO_BROADCAST);

    _rx_sock = rx;
    {
        std::lock_guard lock(_tx_mutex);
        _tx_sock = tx;
    }
    _stop = false;
    _rx_thread = std::thread([this] { _receive_loop(); });
    _dlog("[NET] UDP broadcast on " + address + ":" + std::to_string(port) + " tag='" + tag + "'");
}

void UDPBroadcastTransport::send(const std::string& text) {
    std::string datagram = tag.empty() ? text : tag + SEP + text;
    datagram += '\n';
    std::lock_guard lock(_tx_mutex);
    if (_tx_sock < 0) return;
    const auto sent =
        ::sendto(_tx_sock, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&_destination), sizeof _destination);
    if (sent < 0) _dlog("[NET] send failed:", error_text(errno));
}

void UDPBroadcastTransport::stop() {
    _stop = true;
    {
        std::lock_guard lock(_tx_mutex);
        close_socket(_tx_sock);
    }
    if (!_rx_thread.joinable()) return;
    // Wakes a blocked receive at once; the descriptor is closed only after the thread is gone,
    // so it can never read from a reused one.
    ::shutdown(_rx_sock, SHUT_RDWR);
    if (_rx_thread.get_id() == std::this_thread::get_id()) {
        _rx_thread.detach();  // stop() called from on_receive; the socket stays to the end
        return;
    }
    _rx_thread.join();
    close_socket(_rx_sock);
}

void UDPBroadcastTransport::_receive_loop() {
    std::string buffer(MAX_DATAGRAM, '\0');
    while (!_stop) {
        // MSG_TRUNC reports the datagram's real length, so a cut-off last line can be dropped.
        const ssize_t length = ::recv(_rx_sock, buffer.data(), buffer.size(), MSG_TRUNC);
        if (length <= 0) continue;  // time-out, error, empty datagram or shutdown
        std::string_view datagram(buffer.data(), std::min<std::size_t>(length, buffer.size()));
        if (static_cast<std::size_t>(length) > buffer.size()) {
            const auto last_break = datagram.find_last_of('\n');
            datagram = datagram.substr(0, last_break == std::string_view::npos ? 0 : last_break);
        }
        for (const std::string& line : _lines_for_us(datagram)) {
            if (!on_receive) continue;
            try {
                on_receive(line);
            } catch (...) {
                // A failing consumer must not end the receive thread.
            }
        }
    }
}

std::vector<std::string> UDPBroadcastTransport::_lines_for_us(std::string_view datagram) const {
    const std::string prefix = tag + SEP;
    std::vector<std::string> lines;
    for (std::string& line : split_received_lines(datagram)) {
        if (!tag.empty()) {
            if (!line.starts_with(prefix)) continue;  // another event, or an untagged station
            line.erase(0, prefix.size());
        } else if (const auto sep = line.find(SEP); sep != std::string::npos) {
            line.erase(0, sep + 1);  // an untagged station hears every tagged event too
        }
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace mesh_sync
