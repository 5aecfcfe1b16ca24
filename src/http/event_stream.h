#pragma once
// Server-Sent Events to one client. Events pushed from any thread wait in a bounded queue; a
// client that lets the queue fill is cut off, so a slow reader costs at most `capacity` events.

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace http {

class EventStream {
public:
    explicit EventStream(std::size_t capacity = 256) : _capacity(capacity) {}

    // Queues one event of type `name` (empty: the default "message") with `data` on one line.
    // False once the stream is closed: by a full queue, by the client leaving or by close().
    bool push(std::string_view name, std::string_view data);
    void close();
    bool closed() const;

    // For the connection: the next text to write, a comment that keeps an idle connection
    // checked every `idle`, or nothing once the stream is closed. Its coroutine must run on a
    // strand (or a single thread), so that a wake-up cannot slip in before the wait starts.
    asio::awaitable<std::optional<std::string>> next(std::chrono::milliseconds idle);

private:
    void _wake();  // under _mutex

    const std::size_t _capacity;
    mutable std::mutex _mutex;
    std::deque<std::string> _queue;
    bool _closed = false;
    std::shared_ptr<asio::steady_timer> _waiting;  // the timer next() waits on, while it does
};

}  // namespace http
