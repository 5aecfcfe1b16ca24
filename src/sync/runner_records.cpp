/*
 * Merges registers into a runner's map and derives per-tent views from it. take_newer orders
 * copies by the tuple (version, first, second). merge_into first splits a legacy times pair with
 * split_times, then adds each register or lets take_newer decide. tent_history and visit_at
 * rebuild a TentVisit per tent from the in_time and out_time registers.
 */
#include "sync/runner_records.h"

#include <algorithm>
#include <tuple>

#include "text/strings.h"

namespace mesh_sync {

bool take_newer(Record& mine, const Record& theirs) {
    // At an equal version the values decide: theirs "10:05" beats mine "10:00". An identical tuple
    // is <=, so a repeat reports no change.
    if (std::tie(theirs.version, theirs.first, theirs.second) <=
        std::tie(mine.version, mine.first, mine.second)) {
        return false;
    }
    mine = theirs;
    return true;
}

std::vector<Register> split_times(const RecordKey& key, const Record& record) {
    if (key.kind != RecordKind::times) return {{key, record}};
    // Both halves keep the pair's version, and second stays empty since in and out times use only
    // first.
    return {{{RecordKind::in_time, key.tent}, {record.first, {}, record.version}},
            {{RecordKind::out_time, key.tent}, {record.second, {}, record.version}}};
}

bool merge_into(RunnerRecords& records, const RecordKey& key, const Record& record) {
    bool changed = false;
    for (const auto& [each_key, each] : split_times(key, record)) {
        const auto [it, added] = records.try_emplace(each_key, each);
        // take_newer runs only when the key already existed. Putting changed last keeps the short
        // circuit from skipping the merge of the second half.
        changed = (added || take_newer(it->second, each)) || changed;
    }
    return changed;
}

Version newest_version(const RunnerRecords& records) {
    Version newest;
    // The default Version {0, ""} is the least one, so an empty map returns it.
    for (const auto& [key, record] : records) newest = std::max(newest, record.version);
    return newest;
}

std::vector<TentVisit> tent_history(const RunnerRecords& records) {
    // Keys order by kind, then tent: the in times come as one run, the out times as another.
    std::map<std::string, TentVisit> by_tent;
    for (const auto& [key, record] : records) {
        if (key.kind != RecordKind::in_time && key.kind != RecordKind::out_time) continue;
        TentVisit& visit = by_tent[key.tent];
        visit.tent = key.tent;
        const bool in = key.kind == RecordKind::in_time;
        (in ? visit.in : visit.out) = record.first;
        (in ? visit.in_version : visit.out_version) = record.version;
    }
    std::vector<TentVisit> visits;
    for (auto& [tent, visit] : by_tent) {
        // A tent whose in and out are both blank is left out of the history.
        if (text_base::is_blank(visit.in) && text_base::is_blank(visit.out)) continue;
        visits.push_back(std::move(visit));
    }
    // Sorted by the later edit, with the tent name breaking ties, so the order does not depend on
    // map order.
    std::sort(visits.begin(), visits.end(), [](const TentVisit& a, const TentVisit& b) {
        return std::tie(a.newest(), a.tent) < std::tie(b.newest(), b.tent);
    });
    return visits;
}

TentVisit visit_at(const RunnerRecords& records, const std::string& tent) {
    // Without a register, the time stays empty and its version stays {0, ""}.
    TentVisit visit{tent, {}, {}, {}, {}};
    if (const auto in = records.find({RecordKind::in_time, tent}); in != records.end()) {
        visit.in = in->second.first;
        visit.in_version = in->second.version;
    }
    if (const auto out = records.find({RecordKind::out_time, tent}); out != records.end()) {
        visit.out = out->second.first;
        visit.out_version = out->second.version;
    }
    return visit;
}

}  // namespace mesh_sync
