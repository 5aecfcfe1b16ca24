/*
 * Sleeps until a steady-clock deadline passes or the stop flag is set, whichever comes first.
 */
#include "audio/wait_out.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cw {

void wait_out(double seconds, const std::atomic<bool>& stop) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (!stop.load() && clock::now() < end) {
        // The last slice shrinks to the time left, so the wait ends close to the deadline.
        std::this_thread::sleep_for(
            std::min<clock::duration>(std::chrono::milliseconds(50), end - clock::now()));
    }
}

}  // namespace cw
