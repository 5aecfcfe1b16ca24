#include "interrupt_wait.h"

#include <pthread.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <string>

namespace mesh_sync::tool {

InterruptWait::InterruptWait() {
    sigemptyset(&_signals);
    sigaddset(&_signals, SIGINT);
    sigaddset(&_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &_signals, &_previous);
}

InterruptWait::~InterruptWait() { pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }

bool InterruptWait::interrupted_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                            static_cast<long>(left.count() % 1'000'000'000)};
        if (sigtimedwait(&_signals, nullptr, &wait) >= 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal woke the wait; wait out the rest
    }
}

void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

}  // namespace mesh_sync::tool
