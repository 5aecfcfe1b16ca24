#pragma once
// The listening side of a server: the socket bound to an address, and the accept loop that
// bounds how many connections one client address and all clients together hold open.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

namespace http {

// The acceptor listening on host:port (port 0: any free one), or why it cannot.
std::variant<asio::ip::tcp::acceptor, std::string> listen_on(asio::io_context& io,
                                                             const std::string& host, int port);

// Open connections, per client address and in all.
class ConnectionGate {
public:
    ConnectionGate(int per_address, std::size_t capacity)
        : _per_address(per_address), _capacity(capacity) {}
    bool open(const std::string& address);
    void close(const std::string& address);

private:
    const int _per_address;
    const std::size_t _capacity;
    std::mutex _mutex;
    std::size_t _total = 0;
    std::unordered_map<std::string, int> _open;
};

using ServeSocket = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

// Accepts until the acceptor is closed; each connection the gate lets in is served on a strand
// of its own, and one it refuses is closed at once.
asio::awaitable<void> accept_connections(asio::io_context& io, asio::ip::tcp::acceptor& acceptor,
                                         ConnectionGate& gate, ServeSocket serve);

}  // namespace http
