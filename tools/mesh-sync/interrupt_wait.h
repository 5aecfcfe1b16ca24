#pragma once
// Ctrl-C for the long-running radio modes without a signal handler: SIGINT and SIGTERM are
// blocked in this thread and in every thread started after it, and the main loop's pauses
// wait for them instead of sleeping.

#include <chrono>
#include <csignal>

namespace mesh_sync::tool {

class InterruptWait {
public:
    // Before any thread starts, so that none of them takes the signal.
    InterruptWait();
    ~InterruptWait();
    InterruptWait(const InterruptWait&) = delete;
    InterruptWait& operator=(const InterruptWait&) = delete;

    // Pauses up to `timeout`; true as soon as Ctrl-C (or SIGTERM) arrives.
    bool interrupted_within(std::chrono::milliseconds timeout);

private:
    sigset_t _signals{};
    sigset_t _previous{};
};

// One line to standard output, flushed at once; lines from several threads never mix.
void print_line(const std::string& line);

}  // namespace mesh_sync::tool
