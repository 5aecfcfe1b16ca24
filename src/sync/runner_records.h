#pragma once
// A runner's facts as registers, each owned by the edit that last set it: the in and out times at
// each tent, the comment, and the drop status with its reason. Registers merge one at a time,
// newest version first, which is a join: any order, loss or repetition of the same registers
// leaves the same state, and no station's edit of one fact erases another's edit of another.

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mesh_sync {

struct Version {
    std::int64_t ts = 0;  // edit time, whole seconds since the Unix epoch
    std::string station;  // the station that made the edit; ties break by code point

    auto operator<=>(const Version&) const = default;
};

enum class RecordKind : char { times = 't', comment = 'c', drop = 'd' };

// Which fact: the times at one tent, or one of the runner's own fields (tent empty).
struct RecordKey {
    RecordKind kind = RecordKind::times;
    std::string tent;

    auto operator<=>(const RecordKey&) const = default;
};

struct Record {
    std::string first;   // times: in; comment: the text; drop: the status ("" = running)
    std::string second;  // times: out; drop: the reason
    Version version;

    bool operator==(const Record&) const = default;
};

// Takes `theirs` when its version is newer, and at an equal version the greater values, so that
// the outcome never depends on which copy came first. True when `mine` changed.
bool take_newer(Record& mine, const Record& theirs);

using RunnerRecords = std::map<RecordKey, Record>;

// Merges one register into a runner's records; true when they changed.
bool merge_into(RunnerRecords& records, const RecordKey& key, const Record& record);

// The newest version among the runner's registers; {0, ""} when there are none.
Version newest_version(const RunnerRecords& records);

struct TentVisit {
    std::string tent;
    const Record* times;
};

// The tents where the runner has an in or out time, oldest edit first: the runner's history.
std::vector<TentVisit> tent_history(const RunnerRecords& records);

}  // namespace mesh_sync
