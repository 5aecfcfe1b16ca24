#pragma once
// A runner's facts as registers, each owned by the edit that last set it: the in time and the out
// time at each tent, the comment, and the drop status with its reason. Registers merge one at a
// time, newest version first, which is a join: any order, loss or repetition of the same
// registers leaves the same state, and no station's edit of one fact erases another's edit of
// another (a check-out typed at a station that never heard the check-in leaves the in time be).

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mesh_sync {

struct Version {
    std::int64_t ts = 0;  // edit time, whole seconds since the Unix epoch
    std::string station;  // the station that made the edit; ties break by code point

    auto operator<=>(const Version&) const = default;
};

// `times` is the (in, out) pair that earlier builds kept at a tent under one version. Their
// lines and files are still read, as an in_time and an out_time register under that version;
// no record holds a `times` register.
enum class RecordKind : char {
    in_time = 'i',
    out_time = 'o',
    comment = 'c',
    drop = 'd',
    times = 't',
};

// True for the kinds that name a tent.
constexpr bool at_tent(RecordKind kind) {
    return kind == RecordKind::in_time || kind == RecordKind::out_time || kind == RecordKind::times;
}

// Which fact: a time at one tent, or one of the runner's own fields (tent empty).
struct RecordKey {
    RecordKind kind = RecordKind::in_time;
    std::string tent;

    auto operator<=>(const RecordKey&) const = default;
};

struct Record {
    std::string first;   // in_time, out_time: the time; comment: the text; drop: the status
                         // ("" = running); times: the in time
    std::string second;  // drop: the reason; times: the out time
    Version version;

    bool operator==(const Record&) const = default;
};

// Takes `theirs` when its version is newer, and at an equal version the greater values, so that
// the outcome never depends on which copy came first. True when `mine` changed.
bool take_newer(Record& mine, const Record& theirs);

using RunnerRecords = std::map<RecordKey, Record>;
using Register = std::pair<RecordKey, Record>;

// The registers a register of an earlier build stands for: a `times` pair as its in and out
// time, anything else as itself.
std::vector<Register> split_times(const RecordKey& key, const Record& record);

// Merges one register into a runner's records (a `times` pair as its two); true when they
// changed.
bool merge_into(RunnerRecords& records, const RecordKey& key, const Record& record);

// The newest version among the runner's registers; {0, ""} when there are none.
Version newest_version(const RunnerRecords& records);

// The runner at one tent: its in and out time (empty when none) and the edits that set them.
struct TentVisit {
    std::string tent;
    std::string in;
    std::string out;
    Version in_version;   // {0, ""} without an in register
    Version out_version;  // {0, ""} without an out register

    // The later of the two edits: the one that put the runner at this tent last.
    const Version& newest() const { return std::max(in_version, out_version); }
};

// The tents where the runner has an in or out time, the tent edited longest ago first: the
// runner's history.
std::vector<TentVisit> tent_history(const RunnerRecords& records);

// The in and out time at one tent, empty when the runner has none there.
TentVisit visit_at(const RunnerRecords& records, const std::string& tent);

}  // namespace mesh_sync
