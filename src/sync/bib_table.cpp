/*
 * Keeps bib rows in insertion order in _entries, with _index mapping each bib to its entry's
 * iterator for lookup. derive_row refreshes a row's summary columns and newest version from its
 * records after one of them changed. Copying rebuilds the index, because copied iterators would
 * still point into the other table.
 */
#include "sync/bib_table.h"

#include <iterator>

namespace mesh_sync {

std::string_view BibRow::get(std::string_view column) const {
    const auto it = columns.find(column);
    return it == columns.end() ? std::string_view{} : std::string_view{it->second};
}

void BibRow::set(std::string_view column, std::string_view value) {
    if (const auto it = columns.find(column); it != columns.end()) {
        it->second.assign(value);
    } else {
        columns.emplace(column, value);
    }
}

void derive_row(BibRow& row, RecordKind changed) {
    const Version newest = newest_version(row.records);
    row._ts = newest.ts;
    row._ts_station = newest.station;
    // A comment change copies only the comment record's first value into the comment column; the
    // tent columns stay as they were.
    if (changed == RecordKind::comment) {
        const auto comment = row.records.find({RecordKind::comment, {}});
        if (comment != row.records.end()) row.set(COL_COMMENT, comment->second.first);
        return;
    }
    // Only kinds that at_tent accepts touch the tent columns; with no visits, the columns are set
    // from a default TentVisit.
    if (!at_tent(changed)) return;
    const auto visits = tent_history(row.records);
    const TentVisit last = visits.empty() ? TentVisit{} : visits.back();
    row.set(COL_TENT, last.tent);
    row.set(COL_INTIME, last.in);
    row.set(COL_OUTTIME, last.out);
}

BibTable::BibTable(const BibTable& other) : _entries(other._entries) { _reindex(); }

BibTable& BibTable::operator=(const BibTable& other) {
    if (this != &other) {
        // Copy first, then move-assign, so the move carries the index that the copy rebuilt.
        BibTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void BibTable::_reindex() {
    _index.clear();
    for (auto it = _entries.begin(); it != _entries.end(); ++it) _index.emplace(it->first, it);
}

BibRow* BibTable::find(std::string_view bib) {
    const auto it = _index.find(bib);
    return it == _index.end() ? nullptr : &it->second->second;
}

const BibRow* BibTable::find(std::string_view bib) const {
    const auto it = _index.find(bib);
    return it == _index.end() ? nullptr : &it->second->second;
}

BibRow& BibTable::operator[](std::string_view bib) {
    if (BibRow* row = find(bib)) return *row;
    // A new empty row goes at the end, and its index entry is keyed by the stored bib string
    // rather than by the argument.
    _entries.emplace_back(std::string(bib), BibRow{});
    const auto it = std::prev(_entries.end());
    _index.emplace(it->first, it);
    return it->second;
}

bool BibTable::erase(std::string_view bib) {
    const auto it = _index.find(bib);
    if (it == _index.end()) return false;
    const auto entry = it->second;
    _index.erase(it);
    _entries.erase(entry);
    return true;
}

}  // namespace mesh_sync
