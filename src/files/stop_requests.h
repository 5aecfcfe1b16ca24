#pragma once
// Ctrl-C and the system's request to end (SIGINT, SIGTERM and SIGHUP; on Windows the
// console's Ctrl-C, Ctrl-Break and close) as something the main loop waits for, not a handler
// that runs in the middle of other work.

#include <chrono>

namespace file_base {

class StopRequests {
public:
    // Before any thread starts: on Linux the signals are blocked in every thread made after.
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Pauses up to `timeout`; true as soon as a request arrives.
    bool arrived_within(std::chrono::milliseconds timeout);

    // A request from inside the program (a "quit" line), as if the system had sent one.
    static void raise();
};

}  // namespace file_base
