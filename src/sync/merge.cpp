/*
 * SeenSet drops lines already processed, by (station, seq). merge_record and merge_event record
 * that key first, then apply registers through merge_register. merge_register makes an off-roster
 * row when needed and re-derives the row only when the register changed it. event_registers turns
 * a check-in into registers for the in and out time at its tent and, when sent, the comment.
 */
#include "sync/merge.h"

namespace mesh_sync {

std::size_t SeenSet::Hash::operator()(const KeyView& key) const {
    const std::size_t station = std::hash<std::string_view>{}(key.station);
    // Mixes the station hash into the seq hash, so equal seqs from different stations spread
    // apart.
    return station ^ (std::hash<std::int64_t>{}(key.seq) + 0x9e3779b97f4a7c15ULL + (station << 6) +
                      (station >> 2));
}

bool SeenSet::contains(std::string_view station, std::int64_t seq) const {
    return _keys.find(KeyView{station, seq}) != _keys.end();
}

bool SeenSet::insert(std::string_view station, std::int64_t seq) {
    // Looking up first means the station string is copied only for a new key.
    if (contains(station, seq)) return false;
    _keys.insert(Key{std::string(station), seq});
    return true;
}

bool wins_over(std::int64_t ts, std::string_view station, const BibRow& row) {
    // std::string_view compares bytes as unsigned char: code point order for UTF-8.
    return ts > row._ts || (ts == row._ts && station > row._ts_station);
}

BibRow& row_for(BibTable& rows_by_bib, std::string_view bib) {
    if (BibRow* row = rows_by_bib.find(bib)) return *row;
    BibRow& row = rows_by_bib[bib];
    // Only a newly appended row is marked off the roster; an existing row keeps its flag.
    row.on_roster = false;
    return row;
}

bool merge_register(BibTable& rows_by_bib, std::string_view bib, const RecordKey& key,
                    const Record& record) {
    BibRow& row = row_for(rows_by_bib, bib);
    if (!merge_into(row.records, key, record)) return false;
    derive_row(row, key.kind);
    return true;
}

MergeResult merge_record(BibTable& rows_by_bib, SeenSet& seen, const RecordLine& line) {
    // The key is recorded before the bib and staleness checks, so a line sent again is reported as
    // duplicate even when it was empty or stale.
    if (!seen.insert(line.sender, line.seq)) return {false, "duplicate", line.bib};
    if (line.bib.empty()) return {false, "unknown_bib", line.bib};
    if (!merge_register(rows_by_bib, line.bib, line.key, line.record)) {
        return {false, "stale", line.bib};
    }
    return {true, "applied", line.bib};
}

std::vector<Register> event_registers(const MeshEvent& ev) {
    std::vector<Register> registers;
    const Version version{ev.ts, ev.station};
    if (!ev.tent.empty()) {
        // Both times share the event's one version and carry an empty second value.
        registers.push_back({{RecordKind::in_time, ev.tent}, {ev.intime, {}, version}});
        registers.push_back({{RecordKind::out_time, ev.tent}, {ev.outtime, {}, version}});
    }
    if (ev.csend) registers.push_back({{RecordKind::comment, {}}, {ev.comment, {}, version}});
    return registers;
}

MergeResult merge_event(BibTable& rows_by_bib, SeenSet& seen, const MeshEvent& ev) {
    if (!seen.insert(ev.station, ev.seq)) return {false, "duplicate", ev.bib};
    if (ev.bib.empty()) return {false, "unknown_bib", ev.bib};
    bool changed = false;
    for (const auto& [key, record] : event_registers(ev)) {
        // merge_register comes first in the ||, so every register is merged even after an earlier
        // one changed the row.
        changed = merge_register(rows_by_bib, ev.bib, key, record) || changed;
    }
    if (!changed) return {false, "stale", ev.bib};
    return {true, "applied", ev.bib};
}

}  // namespace mesh_sync
