/*
 * Runs queued control commands one after another on the io context. queue() spawns run_queue()
 * when the running flag is clear, and that coroutine drains the deque. A Sleep suspends the drain,
 * so later commands wait behind it. An Every is spawned as its own stream coroutine, so the drain
 * moves straight on to the next command. Both loops check the stopped flag between steps.
 */
#include "control_runner.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace fake_radio {

ControlRunner::ControlRunner(asio::io_context& io, Act act) : _io(io), _act(std::move(act)) {}

void ControlRunner::queue(ControlCommand command) {
    _queue.push_back(std::move(command));
    // Commands queued while a sleep is pending only join the deque; the coroutine that is running
    // picks them up once the sleep ends.
    if (!_running) asio::co_spawn(_io, run_queue(), asio::detached);
}

asio::awaitable<void> ControlRunner::run_queue() {
    _running = true;
    while (!_queue.empty() && !_stopped) {
        ControlCommand command = std::move(_queue.front());
        _queue.pop_front();
        if (auto* sleep = std::get_if<Sleep>(&command)) {
            co_await pause(sleep->duration);
        } else if (auto* every = std::get_if<Every>(&command)) {
            asio::co_spawn(_io, stream(*every), asio::detached);
        } else {
            _act(command);
        }
    }
    _running = false;
}

asio::awaitable<void> ControlRunner::stream(Every every) {
    for (int n = 1; every.count == 0 || n <= every.count; ++n) {
        // The first message goes out at once; the interval separates later ones, so count 3 at
        // 1000 ms spans about two seconds.
        if (n > 1) co_await pause(every.interval);
        if (_stopped) co_return;
        Say one = every.say;
        one.text = numbered(every.say.text, n);
        // A failed act, such as a channel unknown to the radio, ends this stream only.
        if (!_act(one)) co_return;
    }
}

asio::awaitable<void> ControlRunner::pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(_io, duration);
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace fake_radio
