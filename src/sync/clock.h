#pragma once
// Wall time and pauses for the sync node, replaceable so that tests and simulations drive
// time themselves instead of waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace mesh_sync {

struct SyncClock {
    // Milliseconds since the Unix epoch.
    std::function<std::int64_t()> now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Holds the calling thread for that many seconds.
    std::function<void(double)> sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
};

}  // namespace mesh_sync
