#pragma once
// Runs control lines in order on the radio's thread: a sleep holds back the lines after it,
// and each stream of station messages runs on beside the lines that follow.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <deque>
#include <functional>

#include "control.h"

namespace fake_radio {

class ControlRunner {
public:
    // Carries out one line that acts at once (never a sleep or a stream); false when it
    // failed, which ends a stream.
    using Act = std::function<bool(const ControlCommand& command)>;

    ControlRunner(asio::io_context& io, Act act);

    // Call on the radio's thread.
    void queue(ControlCommand command);
    // Nothing queued or streaming acts any more.
    void stop() { _stopped = true; }

private:
    asio::awaitable<void> run_queue();
    asio::awaitable<void> stream(Every every);
    asio::awaitable<void> pause(std::chrono::milliseconds duration);

    asio::io_context& _io;
    Act _act;
    std::deque<ControlCommand> _queue;
    bool _running = false;
    bool _stopped = false;
};

}  // namespace fake_radio
