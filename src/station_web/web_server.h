#pragma once
// The station's HTTP servers (the page, the crews' board) on one thread of their own, so that a
// slow browser never holds up the station's input or its transport.

#include <asio/io_context.hpp>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "http_connection.h"
#include "http_listener.h"
#include "listen_address.h"
#include "station_site.h"

namespace checkin {

class WebServer {
public:
    WebServer() = default;
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens for `site` at the address: the port it got, or why it cannot.
    std::variant<int, std::string> serve(const ListenAddress& address, StationSite& site);
    // Serves what was added until the server is destroyed.
    void start();

private:
    struct Listener {
        asio::ip::tcp::acceptor acceptor;
        http::Site site;
    };

    // Before the context: the connections' frames, destroyed with it, still give back to them.
    http::ConnectionRules _rules{.max_body = 16u << 10, .max_head = 8u << 10};
    http::BodyBudget _budget{1u << 20};
    http::ConnectionGate _gate{32, 256};
    asio::io_context _io{1};
    std::list<Listener> _listeners;
    std::thread _thread;
};

}  // namespace checkin
