/*
 * Serves HTTP over TLS: the open_stream specialisation performs the server-side handshake for TLS
 * streams, and serve_connection runs a Connection over the moved-in stream.
 */
#include "http_tls.h"

#include <asio/ssl.hpp>

#include "connection.h"

namespace http {

template <>
asio::awaitable<void> open_stream(TlsStream& stream) {
    // With use_awaitable a failed handshake throws out of this coroutine.
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
}

asio::awaitable<void> serve_connection(TlsStream stream, const ConnectionRules& rules,
                                       BodyBudget& budget, const Site& site) {
    connection_detail::Connection<TlsStream> connection(std::move(stream), rules, budget, site);
    co_await connection.run();
}

}  // namespace http
