#pragma once
// An HTTP connection over TLS: the only piece of the server that needs OpenSSL.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>

#include "http_connection.h"

namespace http {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

asio::awaitable<void> serve_connection(TlsStream stream, const ConnectionRules& rules,
                                       BodyBudget& budget, const Site& site);

}  // namespace http
