/*
 * Runs every listener on one io_context driven by a single thread. serve binds an acceptor and
 * spawns its accept loop, and start launches the thread. The destructor stops the context and
 * joins the thread. All connections share the same rules, body budget and connection gate.
 */
#include "web_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstdio>

namespace checkin {

using asio::ip::tcp;

WebServer::~WebServer() {
    _io.stop();
    if (_thread.joinable()) _thread.join();
}

std::variant<int, std::string> WebServer::serve(const ListenAddress& address, StationSite& site) {
    auto listening = http::listen_on(_io, address.host, address.port);
    if (auto* error = std::get_if<std::string>(&listening)) return std::move(*error);
    // A std::list keeps each Listener at a fixed address, because the accept loop and every
    // connection refer to it.
    auto& listener = _listeners.emplace_back(
        Listener{std::move(std::get<tcp::acceptor>(listening)),
                 http::Site{[&site](const http::Request& request) { return site.answer(request); },
                            [](const http::Request&, const http::Reply&) {}, "station"}});
    asio::co_spawn(_io,
                   http::accept_connections(_io, listener.acceptor, _gate,
                                            [this, &listener](tcp::socket socket) {
                                                return http::serve_connection(std::move(socket),
                                                                              _rules, _budget,
                                                                              listener.site);
                                            }),
                   asio::detached);
    // The bound port, which differs from the one asked for when port 0 lets the system choose.
    return static_cast<int>(listener.acceptor.local_endpoint().port());
}

void WebServer::start() {
    _thread = std::thread([this] { _io.run(); });
}

}  // namespace checkin
