#pragma once
// One HTTP/1.1 connection served as a coroutine (TLS in http_tls.h): an idle or slow client costs a
// socket and its few buffered bytes, never a thread. Every phase has a total deadline that no
// trickle of bytes extends, and a body is counted as it arrives.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "http_reply.h"
#include "http_request.h"

namespace http {

struct Request {
    std::string client;  // the peer's address
    RequestHead head;
    Target target;
    std::string body;
};

struct ConnectionRules {
    std::size_t max_body = 4u << 20;
    std::size_t max_head = 16u << 10;
    // From the connection's start (TLS handshake included), or from the last answer, to the end
    // of the next request's head: also how long an idle connection stays open.
    std::chrono::milliseconds head_time{10'000};
    std::chrono::milliseconds body_time{60'000};
    std::chrono::milliseconds write_time{30'000};
    // An event stream with nothing to send writes a comment this often, to find a client gone.
    std::chrono::milliseconds event_idle{15'000};
};

// Bytes of request bodies that all connections together may hold; beyond it a body is refused
// with 503, so that many large bodies at once cannot add up.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t bytes) : _free(bytes) {}
    bool take(std::size_t bytes);
    void give(std::size_t bytes) { _free += bytes; }

private:
    std::atomic<std::size_t> _free;
};

struct Site {
    std::function<Reply(const Request&)> answer;
    // Every request that got an answer, refused ones too.
    std::function<void(const Request&, const Reply&)> log;
    // Who answers, in the texts of refusals: "the relay is busy; try again in a moment".
    std::string name = "server";
};

// Serve requests until the client closes, a deadline passes or an answer closes the connection.
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, const ConnectionRules& rules,
                                       BodyBudget& budget, const Site& site);

}  // namespace http
