/*
 * Resolves a host and connects a TCP socket to it under one deadline that covers both steps, then
 * wraps the socket in a StreamLink with Nagle's delay turned off. When the timer fires, it cancels
 * the resolver and closes the socket, so the pending step completes with an error.
 */
#include "meshcore_client/tcp_link.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "meshcore_client/stream_link.h"

namespace meshcore {

asio::awaitable<std::shared_ptr<Link>> open_tcp_link(std::string host, std::uint16_t port,
                                                     std::chrono::milliseconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(executor);
    asio::ip::tcp::socket socket(executor);
    std::string where = host + ":" + std::to_string(port);

    bool expired = false;
    asio::steady_timer deadline(executor, timeout);
    // The expired flag tells a deadline abort apart from a real resolve or connect failure.
    deadline.async_wait([&](std::error_code ec) {
        if (ec) return;  // cancelled: the connection was made or failed first
        expired = true;
        resolver.cancel();
        std::error_code ignored;
        socket.close(ignored);
    });

    std::error_code ec;
    auto endpoints = co_await resolver.async_resolve(host, std::to_string(port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (!ec)
        co_await asio::async_connect(socket, endpoints,
                                     asio::redirect_error(asio::use_awaitable, ec));
    deadline.cancel();
    // Expiry is checked before ec, since the aborted operation leaves an error in ec that would
    // otherwise be reported as a connect failure.
    if (expired) {
        throw OpenError("no answer from " + where + " within " + std::to_string(timeout.count()) +
                        " ms");
    }
    // Refusal gets its own error type, so callers can tell that retrying will not help.
    if (ec == asio::error::connection_refused)
        throw RefusedError("nothing answers at " + where + " (connection refused)");
    if (ec) throw OpenError("cannot connect to " + where + ": " + ec.message());

    // A failure to set no_delay does not stop the open: its error stays in ec, which is not read
    // again.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    auto link = std::make_shared<StreamLink<asio::ip::tcp::socket>>(std::move(socket), "tcp");
    co_return link;
}

}  // namespace meshcore
