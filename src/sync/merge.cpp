#include "sync/merge.h"

namespace mesh_sync {

std::size_t SeenSet::Hash::operator()(const KeyView& key) const {
    const std::size_t station = std::hash<std::string_view>{}(key.station);
    return station ^ (std::hash<std::int64_t>{}(key.seq) + 0x9e3779b97f4a7c15ULL + (station << 6) +
                      (station >> 2));
}

bool SeenSet::contains(std::string_view station, std::int64_t seq) const {
    return _keys.find(KeyView{station, seq}) != _keys.end();
}

bool SeenSet::insert(std::string_view station, std::int64_t seq) {
    if (contains(station, seq)) return false;
    _keys.insert(Key{std::string(station), seq});
    return true;
}

bool wins_over(std::int64_t ts, std::string_view station, const BibRow& row) {
    // std::string_view compares bytes as unsigned char: code point order for UTF-8.
    return ts > row._ts || (ts == row._ts && station > row._ts_station);
}

MergeResult merge_event(BibTable& rows_by_bib, SeenSet& seen, const MeshEvent& ev) {
    if (!seen.insert(ev.station, ev.seq)) return {false, "duplicate", ev.bib};
    BibRow* row = rows_by_bib.find(ev.bib);
    if (row == nullptr) return {false, "unknown_bib", ev.bib};
    if (!wins_over(ev.ts, ev.station, *row)) return {false, "stale", ev.bib};
    row->set(COL_TENT, ev.tent);
    row->set(COL_INTIME, ev.intime);
    row->set(COL_OUTTIME, ev.outtime);
    if (ev.csend) row->set(COL_COMMENT, ev.comment);
    row->_ts = ev.ts;
    row->_ts_station = ev.station;
    return {true, "applied", ev.bib};
}

}  // namespace mesh_sync
