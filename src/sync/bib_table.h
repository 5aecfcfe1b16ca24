#pragma once
// The application's bib table: one row per runner, kept in roster order, found by bib in
// constant time. Sync keeps each runner's facts as registers (runner_records.h) and derives the
// MESH_FIELDS and the row's version from them; it writes no other column.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sync/runner_records.h"
#include "text/strings.h"

namespace mesh_sync {

inline constexpr std::string_view COL_TENT = "Tent";
inline constexpr std::string_view COL_INTIME = "InTime";
inline constexpr std::string_view COL_OUTTIME = "OutTime";
inline constexpr std::string_view COL_COMMENT = "Comment";

// The row columns that sync carries, in wire order.
inline constexpr std::array<std::string_view, 4> MESH_FIELDS = {COL_TENT, COL_INTIME, COL_OUTTIME,
                                                                COL_COMMENT};

struct BibRow {
    // Every column of the application's record (names, tent, times, ...), as text.
    std::map<std::string, std::string, std::less<>> columns;
    // What every station knows of the runner; the synced columns are derived from it.
    RunnerRecords records;
    // False for a runner this station heard of but whose bib its roster lacks (a late entrant).
    bool on_roster = true;
    // The newest register's version, derived with the columns: its timestamp (0 = never
    // stamped) and station.
    std::int64_t _ts = 0;
    std::string _ts_station;

    // The column's value; empty when the row has no such column.
    std::string_view get(std::string_view column) const;
    void set(std::string_view column, std::string_view value);

    bool operator==(const BibRow&) const = default;
};

// Rewrites the columns that registers of kind `changed` stand for, and the row's version: for
// a time, the tent, in and out of the runner's newest tent visit (all empty once no tent holds a
// time); for the comment, the comment. Drop registers have no column.
void derive_row(BibRow& row, RecordKind changed);

// True for a missing value, an empty one, or one of white space only (as Unicode defines it).
using text_base::is_blank;

// Rows keyed by bib text, iterated in insertion order.
class BibTable {
public:
    using Entry = std::pair<const std::string, BibRow>;
    using iterator = std::list<Entry>::iterator;
    using const_iterator = std::list<Entry>::const_iterator;

    BibTable() = default;
    BibTable(const BibTable& other);
    BibTable& operator=(const BibTable& other);
    BibTable(BibTable&&) noexcept = default;
    BibTable& operator=(BibTable&&) noexcept = default;

    // nullptr when the bib has no row.
    BibRow* find(std::string_view bib);
    const BibRow* find(std::string_view bib) const;
    // The bib's row, appended blank when missing.
    BibRow& operator[](std::string_view bib);
    bool erase(std::string_view bib);

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

    // Same bibs in the same order with equal rows.
    bool operator==(const BibTable& other) const { return _entries == other._entries; }

private:
    void _reindex();

    std::list<Entry> _entries;
    // Keys view the bib strings inside _entries, whose list nodes never move.
    std::unordered_map<std::string_view, iterator> _index;
};

}  // namespace mesh_sync
