/*
 * Producers call push or close under the mutex while one connection coroutine drains the queue
 * through next. When next finds nothing, it publishes its timer in _waiting, and _wake takes that
 * timer and posts a cancel on its executor, so the wait ends early and the coroutine checks the
 * queue again.
 */
#include "event_stream.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace http {

bool EventStream::push(std::string_view name, std::string_view data) {
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    // A full queue closes the stream and drops what was queued, cutting the client off instead of
    // queueing further.
    if (_queue.size() >= _capacity) {
        _closed = true;
        _queue.clear();
    } else {
        std::string text;
        if (!name.empty()) text.append("event: ").append(name).append("\n");
        text.append("data: ").append(data).append("\n\n");
        _queue.push_back(std::move(text));
    }
    _wake();
    return !_closed;
}

void EventStream::close() {
    std::lock_guard lock(_mutex);
    _closed = true;
    _queue.clear();
    _wake();
}

bool EventStream::closed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

void EventStream::_wake() {
    if (!_waiting) return;
    // Moving the pointer out clears _waiting, so several pushes during one wait post a single
    // cancel.
    auto timer = std::move(_waiting);
    asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

asio::awaitable<std::optional<std::string>> EventStream::next(std::chrono::milliseconds idle) {
    // Shared with a wake-up that may be posted after the wait ended by itself.
    const auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(_mutex);
        if (_closed) co_return std::nullopt;
        if (!_queue.empty()) {
            std::string text = std::move(_queue.front());
            _queue.pop_front();
            co_return text;
        }
        _waiting = timer;
    }
    timer->expires_after(idle);
    std::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    std::lock_guard lock(_mutex);
    _waiting.reset();
    if (_closed) co_return std::nullopt;
    // A wait that times out with nothing queued yields an SSE comment line, which clients ignore.
    if (_queue.empty()) co_return std::string(": idle\n\n");
    std::string text = std::move(_queue.front());
    _queue.pop_front();
    co_return text;
}

}  // namespace http
