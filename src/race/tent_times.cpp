/*
 * Copies each tent visit from the runner's register history into TentTimes, keeping the write
 * stamps of its in and out times.
 */
#include "race/tent_times.h"

namespace race {

std::vector<TentTimes> tent_times(const mesh_sync::RunnerRecords& records) {
    std::vector<TentTimes> times;
    for (const auto& visit : mesh_sync::tent_history(records)) {
        times.push_back(
            {visit.tent, visit.in, visit.out, visit.in_version.ts, visit.out_version.ts});
    }
    return times;
}

}  // namespace race
