/*
 * Opens a listening TCP acceptor and runs an accept loop that lets each new socket through a
 * shared ConnectionGate before handing it to the serve function. listen_on reports the first
 * failing step as a message instead of throwing. The gate counts open connections per client
 * address and in total under one mutex, and every admitted socket gets exactly one close() when
 * its coroutine ends, normally or by exception.
 */
#include "http_listener.h"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace http {

using asio::ip::tcp;

std::variant<tcp::acceptor, std::string> listen_on(asio::io_context& io, const std::string& host,
                                                   int port) {
    tcp::acceptor acceptor(io);
    std::error_code ec;
    // Only a numeric address parses here; a host name fails make_address and comes back as its
    // error message.
    const auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    // ec holds the error of whichever step failed first, since each later step runs only while ec
    // is still clear.
    if (ec) return ec.message();
    return acceptor;
}

bool ConnectionGate::open(const std::string& address) {
    std::lock_guard lock(_mutex);
    const auto found = _open.find(address);
    // A new address is refused only when the total is full; a known one also when it already holds
    // _per_address connections, so with 2 per address the third from one client is refused.
    if (_total >= _capacity || (found != _open.end() && found->second >= _per_address)) {
        return false;
    }
    ++_open[address];
    ++_total;
    return true;
}

void ConnectionGate::close(const std::string& address) {
    std::lock_guard lock(_mutex);
    --_total;
    if (--_open[address] <= 0) _open.erase(address);
}

asio::awaitable<void> accept_connections(asio::io_context& io, tcp::acceptor& acceptor,
                                         ConnectionGate& gate, ServeSocket serve) {
    for (;;) {
        std::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(
            asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
        // Closing the acceptor aborts the pending accept and ends the loop; any other error only
        // skips this attempt.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;  // out of descriptors for a moment, or the client gave up
        const auto peer = socket.remote_endpoint(ec);
        if (ec) continue;
        const std::string address = peer.address().to_string();
        if (!gate.open(address)) continue;
        auto executor = socket.get_executor();
        // The handler runs once serving ends, normally or by exception, so the count is always
        // released; gate is captured by reference and must outlive every spawned connection.
        asio::co_spawn(executor, serve(std::move(socket)),
                       [&gate, address](std::exception_ptr) { gate.close(address); });
    }
}

}  // namespace http
