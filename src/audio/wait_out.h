#pragma once

#include <atomic>

namespace cw {

// Waits `seconds` on the wall clock, returning early once `stop` is set (checked every 50 ms).
void wait_out(double seconds, const std::atomic<bool>& stop);

}  // namespace cw
