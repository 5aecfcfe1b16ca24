/*
 * Converts a RecordLine to and from the ten-field v2 line through join_fields, split_fields and
 * the _esc and _unesc escaping. Serializing leaves AUTHOR empty when the version's station is the
 * sender, and parsing puts the sender back in that case, so a round trip keeps the author.
 */
#include "sync/record_line.h"

#include "sync/mesh_event.h"
#include "sync/wire_tags.h"

namespace mesh_sync {

std::string serialize_record(const RecordLine& line) {
    const Version& version = line.record.version;
    const std::string author =
        version.station == line.sender ? std::string() : _esc(version.station);
    // A one-character C string made from the enum's character value, so that KIND joins as a
    // field.
    const char kind[] = {static_cast<char>(line.key.kind), '\0'};
    return join_fields({RECORD_PROTO, _esc(line.sender), std::to_string(line.seq), _esc(line.bib),
                        kind, _esc(line.key.tent), std::to_string(version.ts), author,
                        _esc(line.record.first), _esc(line.record.second)});
}

std::optional<RecordLine> parse_record(std::string_view text) {
    if (!text.starts_with(RECORD_MARKER)) return std::nullopt;
    const auto fields = split_fields(text);
    // Exactly ten fields and a one-character KIND, else nullopt.
    if (fields.size() != 10 || fields[4].size() != 1) return std::nullopt;
    const auto seq = parse_wire_int(fields[2]);
    const auto ts = parse_wire_int(fields[6]);
    if (!seq || !ts) return std::nullopt;
    const auto kind = static_cast<RecordKind>(fields[4].front());
    if (!at_tent(kind) && kind != RecordKind::comment && kind != RecordKind::drop) {
        return std::nullopt;
    }
    RecordLine line{_unesc(fields[1]), *seq, _unesc(fields[3]), {kind, _unesc(fields[5])}, {}};
    // Rejects a kind and tent that disagree: an in time with an empty tent (true == true), or a
    // comment with a tent (false == false).
    if (at_tent(kind) == line.key.tent.empty()) return std::nullopt;
    std::string author = _unesc(fields[7]);
    line.record = {_unesc(fields[8]),
                   _unesc(fields[9]),
                   {*ts, author.empty() ? line.sender : std::move(author)}};
    return line;
}

}  // namespace mesh_sync
