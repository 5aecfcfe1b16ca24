#pragma once
// A runner's in and out times at each tent, as the registers hold them: the one place that
// knows how the table keeps times, so the rest of the race code reads only these.

#include <cstdint>
#include <string>
#include <vector>

#include "sync/runner_records.h"

namespace race {

struct TentTimes {
    std::string tent;
    std::string in;          // local clock "HH:MM:SS", or blank
    std::string out;         // likewise
    std::int64_t in_stamp;   // when the in time was written (Unix seconds): places it on a date
    std::int64_t out_stamp;  // likewise for the out time
};

// Every tent where the runner has an in or an out time.
std::vector<TentTimes> tent_times(const mesh_sync::RunnerRecords& records);

}  // namespace race
