#pragma once
// Real-time recordings taken again until one is clean, with the machine's own stalls told
// apart from the code's faults.
//
// A virtual machine's processors can be taken away by its host for milliseconds at a time, and
// the stream's buffer holds about 12 ms: a stall inserts silence that no code of ours can
// prevent. While a take runs, one real-time thread per processor sleeps a millisecond at a time
// and notes how much longer it slept. On such a machine a clean take saw stalls of 0.5 to 11 ms
// and every failed take one of 5.6 ms or more, so a failing take during which a processor
// stalled longer than MACHINE_STALL_MS is counted as the machine's.

#include <functional>
#include <string>

namespace audio_test {

inline constexpr double MACHINE_STALL_MS = 5.0;

// Runs `take` (which plays, records and returns its problems, "" for none) up to `takes`
// times. Passes at the first clean take; fails when a take failed while no processor stalled;
// skips the test, saying so, when every take failed during a stall of the machine, or under a
// sanitizer, whose slowness no take can tell from a fault.
void clean_take(const std::function<std::string()>& take, int takes = 5);

}  // namespace audio_test
