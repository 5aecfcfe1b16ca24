/*
 * Supplies the plain-TCP instantiation of the connection coroutine, whose stream needs no opening
 * step, and the budget's lock-free take.
 */
#include "http_connection.h"

#include "connection.h"

namespace http {

bool BodyBudget::take(std::size_t bytes) {
    std::size_t free = _free.load();
    // On failure compare_exchange_weak reloads `free`, so the check repeats against the current
    // value and a take never drives the budget below zero.
    do {
        if (free < bytes) return false;
    } while (!_free.compare_exchange_weak(free, free - bytes));
    return true;
}

template <>
asio::awaitable<void> open_stream(asio::ip::tcp::socket&) {
    co_return;
}

asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, const ConnectionRules& rules,
                                       BodyBudget& budget, const Site& site) {
    connection_detail::Connection<asio::ip::tcp::socket> connection(std::move(socket), rules,
                                                                    budget, site);
    co_await connection.run();
}

}  // namespace http
