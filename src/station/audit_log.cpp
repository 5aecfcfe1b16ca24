/*
 * Turns audit entries into one escaped line each and back, and keeps the log in memory and in an
 * append-only file. The constructor loads every readable line and ends a torn last line. add
 * stores the entry in memory before appending it, so a failed write still leaves it visible.
 */
#include "audit_log.h"

#include <fstream>
#include <system_error>

#include "sync/mesh_event.h"

namespace checkin {

namespace {

constexpr std::string_view TAG = "audit1";

// Accepts the kinds that belong to a tent, plus comment and drop; the character is cast to a
// RecordKind directly.
bool valid_kind(char kind) {
    using mesh_sync::RecordKind;
    const auto as_kind = static_cast<RecordKind>(kind);
    return mesh_sync::at_tent(as_kind) || as_kind == RecordKind::comment ||
           as_kind == RecordKind::drop;
}

}  // namespace

// audit1|NOTED|ORIGIN|BIB|KIND|TENT|TS|STATION|FIRST|SECOND|TS|STATION|FIRST|SECOND: before, then
// after, the texts escaped as on the wire.
std::string audit_line(const AuditEntry& entry) {
    using mesh_sync::_esc;
    const char kind[] = {static_cast<char>(entry.key.kind), '\0'};
    return mesh_sync::join_fields(
        {TAG, _esc(entry.noted), _esc(entry.origin), _esc(entry.bib), kind, _esc(entry.key.tent),
         std::to_string(entry.before.version.ts), _esc(entry.before.version.station),
         _esc(entry.before.first), _esc(entry.before.second),
         std::to_string(entry.after.version.ts), _esc(entry.after.version.station),
         _esc(entry.after.first), _esc(entry.after.second)});
}

std::optional<AuditEntry> parse_audit_line(std::string_view line) {
    using mesh_sync::_unesc;
    const auto fields = mesh_sync::split_fields(line);
    // A line without exactly 14 fields, the right tag, and a one-character known kind is rejected
    // whole rather than read in part.
    if (fields.size() != 14 || fields[0] != TAG || fields[4].size() != 1 ||
        !valid_kind(fields[4].front())) {
        return std::nullopt;
    }
    const auto before_ts = mesh_sync::parse_wire_int(fields[6]);
    const auto after_ts = mesh_sync::parse_wire_int(fields[10]);
    if (!before_ts || !after_ts) return std::nullopt;
    // On the line each half runs stamp, station, first, second; the record takes first, second,
    // then a version of stamp and station.
    return AuditEntry{_unesc(fields[1]),
                      _unesc(fields[2]),
                      _unesc(fields[3]),
                      {static_cast<mesh_sync::RecordKind>(fields[4].front()), _unesc(fields[5])},
                      {_unesc(fields[8]), _unesc(fields[9]), {*before_ts, _unesc(fields[7])}},
                      {_unesc(fields[12]), _unesc(fields[13]), {*after_ts, _unesc(fields[11])}}};
}

AuditLog::AuditLog(std::optional<std::filesystem::path> path) : _path(std::move(path)) {
    if (!_path) return;
    std::ifstream in(*_path, std::ios::binary);
    std::string line;
    bool ended = true;  // the file ends with a whole line
    while (std::getline(in, line)) {
        // getline sets eof only when the last line has no newline, so ended stays true for a whole
        // file, an empty one, or one that will not open.
        ended = !in.eof();
        // Lines that do not parse are skipped, so one bad line costs only that entry.
        if (auto entry = parse_audit_line(line)) _entries.push_back(std::move(*entry));
    }
    // A line cut short by a crash or a full disk is ended, so that the next entry does not
    // join it and go unread with it.
    if (!ended) std::ofstream(*_path, std::ios::binary | std::ios::app) << '\n';
}

void AuditLog::add(AuditEntry entry) {
    _entries.push_back(std::move(entry));
    if (!_path) return;
    std::ofstream out(*_path, std::ios::binary | std::ios::app);
    out << audit_line(_entries.back()) << '\n';
    out.flush();
    if (!out) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "audit " + _path->string());
    }
}

std::vector<AuditEntry> AuditLog::of(std::string_view bib) const {
    std::vector<AuditEntry> found;
    for (const auto& entry : _entries) {
        if (entry.bib == bib) found.push_back(entry);
    }
    return found;
}

}  // namespace checkin
