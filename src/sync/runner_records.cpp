#include "sync/runner_records.h"

#include <algorithm>
#include <tuple>

#include "text/strings.h"

namespace mesh_sync {

bool take_newer(Record& mine, const Record& theirs) {
    if (std::tie(theirs.version, theirs.first, theirs.second) <=
        std::tie(mine.version, mine.first, mine.second)) {
        return false;
    }
    mine = theirs;
    return true;
}

bool merge_into(RunnerRecords& records, const RecordKey& key, const Record& record) {
    const auto [it, added] = records.try_emplace(key, record);
    return added || take_newer(it->second, record);
}

Version newest_version(const RunnerRecords& records) {
    Version newest;
    for (const auto& [key, record] : records) newest = std::max(newest, record.version);
    return newest;
}

std::vector<TentVisit> tent_history(const RunnerRecords& records) {
    std::vector<TentVisit> visits;
    for (const auto& [key, record] : records) {
        if (key.kind != RecordKind::times) continue;
        if (text_base::is_blank(record.first) && text_base::is_blank(record.second)) continue;
        visits.push_back({key.tent, &record});
    }
    std::sort(visits.begin(), visits.end(), [](const TentVisit& a, const TentVisit& b) {
        return std::tie(a.times->version, a.tent) < std::tie(b.times->version, b.tent);
    });
    return visits;
}

}  // namespace mesh_sync
