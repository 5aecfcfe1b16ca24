/*
 * Saves and restores a station's state as text: a header line holding a format tag and a sequence
 * number, then one seven-field line per stored register of the BibTable, then the chat ids seen
 * and the chat lines not yet sent. state_text writes only the current tag. apply_state_text also
 * reads three older tags and merges each register into the caller's rows through merge_register
 * rather than replacing them. save_state hands the text to replace_file_durably, and load_state
 * prefixes any parse error with the file's path.
 */
#include "station_state.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "files/durable_file.h"
#include "sync/heartbeat_chat.h"
#include "sync/merge.h"
#include "sync/mesh_event.h"

namespace mesh_sync::tool {

namespace {

constexpr std::string_view TAG = "state4";
// Earlier builds' files with registers, which hold the times at a tent as one pair: with and
// without the chat lines.
constexpr std::string_view PAIRED_TIMES_TAG = "state3";
// Files with this tag or PAIRED_TIMES_TAG are read line by line exactly like the current tag; only
// PREVIOUS_TAG switches to the row format.
constexpr std::string_view REGISTERS_ONLY_TAG = "state2";
constexpr std::string_view PREVIOUS_TAG = "state1";
// Chat lines: two fields, where a register has seven.
constexpr std::string_view SEEN_CHAT = "seen";
constexpr std::string_view UNSENT_CHAT = "unsent";

// The line number is 1-based and counts every line, blank ones included.
[[noreturn]] void bad_line(std::size_t line, std::string_view why) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + std::string(why));
}

// A previous version's row: BIB|TENT|IN|OUT|COMMENT|TS|STATION.
void apply_previous_row(const std::vector<std::string_view>& fields, std::size_t number,
                        BibTable& rows) {
    // The field count is checked before fields[5] is read; a TS that parse_wire_int rejects gives
    // the same error.
    const auto ts = fields.size() == 7 ? parse_wire_int(fields[5]) : std::nullopt;
    if (!ts) bad_line(number, "expected a row of 7 fields");
    const std::string bib = _unesc(fields[0]);
    const Version version{*ts, _unesc(fields[6])};
    std::string tent = _unesc(fields[1]);
    std::string in = _unesc(fields[2]);
    std::string out = _unesc(fields[3]);
    // Times without a tent were made at the station that stamped them.
    if (tent.empty() && !(is_blank(in) && is_blank(out))) tent = version.station;
    // For example, a row with an empty TENT and IN "9:02", stamped by station "A", becomes a times
    // register at tent "A". With both times blank and no tent, only the comment can survive.
    if (!tent.empty()) {
        merge_register(rows, bib, {RecordKind::times, tent}, {in, out, version});
    }
    // A comment is keyed without a tent, and its second value is left empty.
    if (std::string comment = _unesc(fields[4]); !comment.empty()) {
        merge_register(rows, bib, {RecordKind::comment, {}}, {comment, {}, version});
    }
}

// BIB|KIND|TENT|TS|STATION|FIRST|SECOND.
void apply_register(const std::vector<std::string_view>& fields, std::size_t number,
                    BibTable& rows) {
    const auto ts = fields.size() == 7 ? parse_wire_int(fields[3]) : std::nullopt;
    // KIND must be exactly one character, which is then cast straight to RecordKind and checked
    // below.
    if (!ts || fields[1].size() != 1) bad_line(number, "expected a register of 7 fields");
    const auto kind = static_cast<RecordKind>(fields[1].front());
    if (!at_tent(kind) && kind != RecordKind::comment && kind != RecordKind::drop) {
        bad_line(number, "unknown register kind");
    }
    merge_register(rows, _unesc(fields[0]), {kind, _unesc(fields[2])},
                   {_unesc(fields[5]), _unesc(fields[6]), {*ts, _unesc(fields[4])}});
}

}  // namespace

std::string state_text(const BibTable& rows, const StationState& state) {
    std::string text = join_fields({TAG, std::to_string(state.seq)}) + "\n";
    for (const auto& [bib, row] : rows) {
        for (const auto& [key, record] : row.records) {
            // The trailing NUL lets the kind pass to join_fields as a one-character string.
            const char kind[] = {static_cast<char>(key.kind), '\0'};
            text += join_fields({_esc(bib), kind, _esc(key.tent), std::to_string(record.version.ts),
                                 _esc(record.version.station), _esc(record.first),
                                 _esc(record.second)});
            text += '\n';
        }
    }
    for (const auto& id : state.seen_chats) text += join_fields({SEEN_CHAT, _esc(id)}) + "\n";
    for (const auto& line : state.unsent_chats) {
        text += join_fields({UNSENT_CHAT, _esc(line)}) + "\n";
    }
    return text;
}

StationState apply_state_text(std::string_view text, BibTable& rows) {
    StationState state;
    std::size_t number = 0;
    while (!text.empty()) {
        // find returns npos on the last line when there is no newline; the min clamps it so that
        // line is still read.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        const auto fields = split_fields(line);
        // The header must be the first line; an empty first line fails here.
        if (number == 1) {
            // In a "state1" file every later line is taken as an old row, so seen and unsent lines
            // are not recognised there.
            state.converted = fields.size() == 2 && fields[0] == PREVIOUS_TAG;
            const bool known =
                fields.size() == 2 && (fields[0] == TAG || fields[0] == PAIRED_TIMES_TAG ||
                                       fields[0] == REGISTERS_ONLY_TAG || state.converted);
            const auto seq = known ? parse_wire_int(fields[1]) : std::nullopt;
            if (!seq) bad_line(number, "not a station state file");
            state.seq = *seq;
            continue;
        }
        if (line.empty()) continue;
        if (state.converted) {
            apply_previous_row(fields, number, rows);
        } else if (fields.size() == 2 && fields[0] == SEEN_CHAT) {
            state.seen_chats.push_back(_unesc(fields[1]));
        } else if (fields.size() == 2 && fields[0] == UNSENT_CHAT) {
            std::string chat = _unesc(fields[1]);
            // Unsent lines must parse as chat lines, while seen ids are kept unchecked.
            if (!parse_chat(chat)) bad_line(number, "expected a chat line");
            state.unsent_chats.push_back(std::move(chat));
        } else {
            apply_register(fields, number, rows);
        }
    }
    // Only fully empty text reaches this; text made of a single newline fails on the header
    // instead.
    if (number == 0) bad_line(1, "empty");
    return state;
}

void save_state(const std::filesystem::path& path, const BibTable& rows,
                const StationState& state) {
    file_base::replace_file_durably(path, state_text(rows, state));
}

StationState load_state(const std::filesystem::path& path, BibTable& rows) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields a default state and leaves rows untouched.
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return apply_state_text(text, rows);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.string() + ", " + error.what());
    }
}

}  // namespace mesh_sync::tool
