/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the constructing thread, so threads created later inherit
 * the block, and takes them synchronously with sigtimedwait instead of through a handler; the
 * destructor restores the mask saved at construction.
 */
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files/stop_requests.h"

namespace file_base {

namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

sigset_t previous_mask;

}  // namespace

StopRequests::StopRequests() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, &previous_mask);
}

StopRequests::~StopRequests() { pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr); }

bool StopRequests::arrived_within(std::chrono::milliseconds timeout) {
    const sigset_t signals = stop_signals();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Measuring from a fixed deadline keeps a wait woken by EINTR from starting the full
        // timeout again.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // For example, 1.5 s left gives {1, 500000000}.
        const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                            static_cast<long>(left.count() % 1'000'000'000)};
        if (sigtimedwait(&signals, nullptr, &wait) >= 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal woke the wait; wait out the rest
    }
}

void StopRequests::raise() { ::kill(::getpid(), SIGTERM); }

}  // namespace file_base
