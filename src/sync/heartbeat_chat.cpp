/*
 * Builds and parses the heartbeat and chat lines. A heartbeat names the station, how many bibs
 * have an in or out time, and a CRC-32 of that bib set, so peers can compare sets without listing
 * them. A chat line carries the escaped sender, recipient, message id and text. Its text is cut to
 * MAX_CHAT before escaping, and an id is made from the clock when none is given. Parsing accepts a
 * line only when its tag is followed by the delimiter.
 */
#include "sync/heartbeat_chat.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "sync/clock.h"
#include "sync/mesh_event.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

bool is_number(std::string_view bib) {
    return !bib.empty() &&
           std::all_of(bib.begin(), bib.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders digit strings by value without converting them, so any length works.
bool less_by_value(std::string_view a, std::string_view b) {
    // Leading zeros are dropped; an all-zero bib becomes empty, since the min turns npos into the
    // full size.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // A shorter number is smaller and equal lengths compare as text: "007" becomes "7", which
    // sorts before "10".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool starts_with_tag(std::string_view line, std::string_view tag) {
    // The delimiter must follow the tag, so a longer tag that starts with this one does not match.
    return line.size() > tag.size() && line.starts_with(tag) && line[tag.size()] == DELIM;
}

}  // namespace

std::vector<std::string> checked_in_bibs(const BibTable& rows_by_bib) {
    std::vector<std::string> numbers;
    std::vector<std::string> others;
    for (const auto& [bib, row] : rows_by_bib) {
        // A row counts only when its in time or its out time is non-blank.
        if (is_blank(row.get(COL_INTIME)) && is_blank(row.get(COL_OUTTIME))) continue;
        (is_number(bib) ? numbers : others).push_back(bib);
    }
    // A stable sort keeps table order among equal values such as "7" and "07".
    std::stable_sort(numbers.begin(), numbers.end(), less_by_value);
    std::sort(others.begin(), others.end());
    numbers.insert(numbers.end(), others.begin(), others.end());
    return numbers;
}

std::string bibset_checksum(const std::vector<std::string>& bibs) {
    // Bibs are sorted as raw text here, unlike checked_in_bibs, so any order of the same set gives
    // the same checksum.
    std::vector<std::string_view> sorted(bibs.begin(), bibs.end());
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) joined += ',';
        joined += sorted[i];
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(joined.data()), joined.size());
    char hex[9];
    // Masked to 32 bits and zero-padded to eight hex digits.
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFUL));
    return hex;
}

std::string make_heartbeat(std::string_view station, const BibTable& rows_by_bib) {
    const auto bibs = checked_in_bibs(rows_by_bib);
    std::string safe_station(station);
    // A delimiter in the station name becomes '/', so the name stays one field; parse_heartbeat
    // does not undo this.
    std::replace(safe_station.begin(), safe_station.end(), DELIM, '/');
    return join_fields(
        {HB_PROTO, safe_station, std::to_string(bibs.size()), bibset_checksum(bibs)});
}

std::optional<Heartbeat> parse_heartbeat(std::string_view line) {
    if (!starts_with_tag(line, HB_PROTO)) return std::nullopt;
    const auto fields = split_fields(line);
    if (fields.size() != 4) return std::nullopt;
    // A count that parse_wire_int rejects drops the whole heartbeat.
    const auto count = parse_wire_int(fields[2]);
    if (!count) return std::nullopt;
    return Heartbeat{std::string(fields[1]), *count, std::string(fields[3])};
}

std::string _chat_esc(std::string_view value) { return escape_field(value, " ", " "); }

std::string _chat_unesc(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only the pairs "\\" and "\p" decode, so "a\pb" gives "a|b"; any other backslash is kept
        // as it is.
        const bool pair = field[i] == '\\' && i + 1 < field.size() &&
                          (field[i + 1] == '\\' || field[i + 1] == 'p');
        if (pair) {
            out += field[++i] == 'p' ? '|' : '\\';
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<std::int64_t> chat_written_ms(std::string_view msgid) {
    // The last dash is used, so a sender with dashes works: "aid-3-5000" gives 5000.
    const std::size_t dash = msgid.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parse_wire_int(msgid.substr(dash + 1));
}

std::string chat_msgid(std::string_view sender, std::int64_t unix_ms) {
    return std::string(sender) + "-" + std::to_string(unix_ms);
}

std::string make_chat(std::string_view sender, std::string_view recipient, std::string_view text,
                      std::optional<std::string_view> msgid) {
    // An empty msgid is treated as if none were given.
    const std::string id =
        msgid && !msgid->empty() ? std::string(*msgid) : chat_msgid(sender, SyncClock{}.now_ms());
    // The text is cut before escaping, so the escaped field can be longer than MAX_CHAT.
    return join_fields({CHAT_PROTO, _chat_esc(sender), _chat_esc(recipient), _chat_esc(id),
                        _chat_esc(text_base::utf8_head(text, MAX_CHAT))});
}

std::optional<ChatMessage> parse_chat(std::string_view line) {
    if (!starts_with_tag(line, CHAT_PROTO)) return std::nullopt;
    const auto fields = split_fields(line);
    // More than five fields means the text held raw delimiters.
    if (fields.size() < 5) return std::nullopt;
    // The text runs to the end of the line, so a raw "|" in it comes back whole.
    const auto text_start = static_cast<std::size_t>(fields[4].data() - line.data());
    return ChatMessage{_chat_unesc(fields[1]), _chat_unesc(fields[2]), _chat_unesc(fields[3]),
                       _chat_unesc(line.substr(text_start))};
}

}  // namespace mesh_sync
