#pragma once
// Ctrl-C for the long-running modes without a signal handler: the main loop's pauses wait
// for it instead of sleeping.

#include <chrono>
#include <string>

#include "files/stop_requests.h"

namespace mesh_sync::tool {

class InterruptWait {
public:
    // Before any thread starts, so that none of them takes the signal.
    InterruptWait() = default;

    // Pauses up to `timeout`; true as soon as Ctrl-C (or SIGTERM) arrives.
    bool interrupted_within(std::chrono::milliseconds timeout) {
        return _requests.arrived_within(timeout);
    }

private:
    file_base::StopRequests _requests;
};

// One line to standard output, flushed at once; lines from several threads never mix.
void print_line(const std::string& line);

}  // namespace mesh_sync::tool
