#pragma once
// Folding check-in events into a bib table: last write wins by (timestamp, station), and
// re-applying an event changes nothing, so any number of deliveries by any path is harmless.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sync/bib_table.h"
#include "sync/mesh_event.h"

namespace mesh_sync {

struct MergeResult {
    bool applied = false;
    std::string reason;  // "applied", "duplicate", "unknown_bib" or "stale"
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

// Changes only the event's row and `seen`; never creates a row.
MergeResult merge_event(BibTable& rows_by_bib, SeenSet& seen, const MeshEvent& ev);

}  // namespace mesh_sync
