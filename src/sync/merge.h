#pragma once
// Folding received lines into a bib table, register by register: the newest version of each
// fact wins, and re-applying a line changes nothing, so any number of deliveries by any path is
// harmless. A bib missing from the roster gets a row of its own, marked off the roster.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/bib_table.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"

namespace mesh_sync {

struct MergeResult {
    bool applied = false;
    std::string reason;  // "applied", "duplicate", "unknown_bib" (an empty bib) or "stale"
    std::string bib;

    bool operator==(const MergeResult&) const = default;
};

// The (station, seq) key of every event already processed. It only grows.
class SeenSet {
public:
    bool contains(std::string_view station, std::int64_t seq) const;
    // False when the key was already there.
    bool insert(std::string_view station, std::int64_t seq);
    std::size_t size() const { return _keys.size(); }

private:
    struct Key {
        std::string station;
        std::int64_t seq;
    };
    struct KeyView {
        std::string_view station;
        std::int64_t seq;
    };
    // Transparent, so that a lookup needs no copy of the station id.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const;
        std::size_t operator()(const Key& key) const {
            return (*this)(KeyView{key.station, key.seq});
        }
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.seq == b.seq && std::string_view(a.station) == std::string_view(b.station);
        }
    };
    std::unordered_set<Key, Hash, Equal> _keys;
};

// True when version (ts, station) is newer than the row's; stations compare by code point.
bool wins_over(std::int64_t ts, std::string_view station, const BibRow& row);

// The bib's row; a bib missing from the table is appended, off the roster.
BibRow& row_for(BibTable& rows_by_bib, std::string_view bib);

// Merges one register into the row of `bib` and derives the row again; true when it changed.
bool merge_register(BibTable& rows_by_bib, std::string_view bib, const RecordKey& key,
                    const Record& record);

// A record line: its one register (both times of an earlier build's pair). Changes only the
// line's row and `seen`.
MergeResult merge_record(BibTable& rows_by_bib, SeenSet& seen, const RecordLine& line);

// The registers a check-in line vouches for (see merge_event).
std::vector<Register> event_registers(const MeshEvent& ev);

// A check-in line of a peer that speaks only "v1" vouches for what it names: the in and out
// time at its tent (none when the tent is empty) and, when it carries one, the comment, both under
// the event's version. The row's other tents stay as they are.
MergeResult merge_event(BibTable& rows_by_bib, SeenSet& seen, const MeshEvent& ev);

}  // namespace mesh_sync
