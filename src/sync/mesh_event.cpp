/*
 * Converts a MeshEvent to and from its ten-field wire line. serialize escapes the free-text fields
 * and join_fields puts DELIM between them. parse splits on every DELIM, checks the field count and
 * protocol tag, reads the three integers with parse_wire_int and unescapes the rest. Because
 * escaping leaves no raw '|' in a field, splitting on every bar gives back exactly the fields that
 * were joined.
 */
#include "sync/mesh_event.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "text/quote.h"
#include "text/strings.h"

namespace mesh_sync {

std::string escape_field(std::string_view value, std::string_view cr, std::string_view lf) {
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '|':
                out += "\\p";
                break;
            case '\r':
                out += cr;
                break;
            case '\n':
                out += lf;
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string _esc(std::string_view value) { return escape_field(value, "\\r", "\\n"); }

// Each backslash takes the next character with it, so the three characters \\p decode to a literal
// backslash and p, not to '|'. A single backslash at the very end is kept as it is.
std::string _unesc(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        switch (next) {
            case 'p':
                out += '|';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                out += next;  // "\\" and unknown escapes alike give the bare character
        }
    }
    return out;
}

std::string serialize(const MeshEvent& ev) {
    // Wire order is PROTO, station, seq, ts, bib, tent, in time, out time, csend, comment; csend
    // goes as 1 or 0.
    return join_fields({PROTO, _esc(ev.station), std::to_string(ev.seq), std::to_string(ev.ts),
                        _esc(ev.bib), _esc(ev.tent), _esc(ev.intime), _esc(ev.outtime),
                        ev.csend ? "1" : "0", _esc(ev.comment)});
}

MeshEvent parse(std::string_view line) {
    const auto fields = split_fields(line);
    // The field count is checked first, so the indexes used below are always in range.
    if (fields.size() != 10) {
        throw FormatError("expected 10 fields, got " + std::to_string(fields.size()));
    }
    if (fields[0] != PROTO) throw FormatError("unknown protocol " + text_base::quote(fields[0]));
    const auto seq = parse_wire_int(fields[2]);
    const auto ts = parse_wire_int(fields[3]);
    const auto csend = parse_wire_int(fields[8]);
    // csend accepts any integer; only zero reads as false.
    if (!seq || !ts || !csend) throw FormatError("bad seq/ts/csend");
    // The aggregate follows the struct's member order, where comment comes before csend, not the
    // wire order.
    return MeshEvent{_unesc(fields[1]),
                     *seq,
                     *ts,
                     _unesc(fields[4]),
                     _unesc(fields[5]),
                     _unesc(fields[6]),
                     _unesc(fields[7]),
                     _unesc(fields[9]),
                     *csend != 0};
}

std::string join_fields(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (const auto* field = fields.begin(); field != fields.end(); ++field) {
        if (field != fields.begin()) line += DELIM;
        line += *field;
    }
    return line;
}

// Always returns at least one field: an empty line gives one empty field, and n bars give n+1
// fields.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find(DELIM, start)) != std::string_view::npos;
         start = bar + 1) {
        fields.push_back(line.substr(start, bar - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Example: " +42 " gives 42; "+-1", "+", "- 5" and "42x" give nullopt, and so does a value out of
// int64 range, through from_chars' error.
std::optional<std::int64_t> parse_wire_int(std::string_view text) {
    text = text_base::trim(text);
    if (text.empty()) return std::nullopt;
    // from_chars reads a "-" but no "+"; either sign must be followed by a digit.
    const std::size_t first_digit = text.front() == '+' || text.front() == '-' ? 1 : 0;
    if (text.size() <= first_digit ||
        !std::isdigit(static_cast<unsigned char>(text[first_digit]))) {
        return std::nullopt;
    }
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace mesh_sync
