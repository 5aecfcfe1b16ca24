/*
 * Turns the bytes of a roster CSV into a Roster, or into a RosterError that names a line. The
 * encoding is settled first: a UTF-8 mark is stripped, or text that is not UTF-8 is converted from
 * Windows-1252 and a note is set. Then separator_of picks the separator and CsvReader hands out
 * one record at a time. The first non-blank record is the header, which must hold exactly one Bib
 * column. Every later record must have as many fields as the header and a non-empty, unique bib.
 */
#include "roster_csv.h"

#include <optional>
#include <utility>

#include "text/strings.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace mesh_sync::tool {

namespace {

using Record = std::vector<std::string>;

// Cuts CSV records out of the text one at a time; `line` is where the current record starts.
class CsvReader {
public:
    CsvReader(std::string_view text, char separator) : _text(text), _separator(separator) {}

    bool done() const { return _pos >= _text.size(); }
    std::size_t line() const { return _record_line; }

    // The next record, or the reason it cannot be read.
    std::variant<Record, std::string> next() {
        // The record's line is fixed before reading, so an error inside a quoted field that spans
        // lines still names the line where the record began.
        _record_line = _line;
        Record fields(1);
        while (_pos < _text.size()) {
            const char c = _text[_pos];
            // A quote opens a quoted field only as the field's first character. After a closed
            // empty field (""), _quoted_field_done makes a further quote an error instead of a
            // reopening.
            if (c == '"' && fields.back().empty() && !_quoted_field_done) {
                if (auto error = _quoted(fields.back())) return *error;
                continue;
            }
            if (_quoted_field_done && c != _separator && c != '\r' && c != '\n') {
                return std::string("text after a closing quote");
            }
            ++_pos;
            if (c == _separator) {
                fields.emplace_back();
                _quoted_field_done = false;
            } else if (c == '\n' || c == '\r') {
                // CRLF counts as one line end, so a Windows file does not yield an extra blank
                // record after each line.
                if (c == '\r' && _pos < _text.size() && _text[_pos] == '\n') ++_pos;
                ++_line;
                break;
            } else if (c == '"') {
                return std::string("a quote inside an unquoted field");
            } else {
                fields.back() += c;
            }
        }
        _quoted_field_done = false;
        return fields;
    }

private:
    // Called with _pos on the opening quote. A doubled quote inside stands for one quote, and
    // newlines are kept in the field while _line still advances.
    std::optional<std::string> _quoted(std::string& field) {
        ++_pos;
        while (_pos < _text.size()) {
            const char c = _text[_pos++];
            if (c == '"') {
                if (_pos < _text.size() && _text[_pos] == '"') {
                    field += '"';
                    ++_pos;
                    continue;
                }
                _quoted_field_done = true;
                return std::nullopt;
            }
            if (c == '\n') ++_line;
            field += c;
        }
        return "a quoted field that never ends";
    }

    std::string_view _text;
    char _separator;
    std::size_t _pos = 0;
    std::size_t _line = 1;
    std::size_t _record_line = 1;
    bool _quoted_field_done = false;
};

// Excel writes ';' where the decimal mark is a comma: the header line, which holds no numbers,
// tells which of the two it is.
char separator_of(std::string_view text) {
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        // Separators inside quotes are not counted. The scan stops at the first line end after at
        // least one separator has been seen. For a;b;c,d the header gives 2 semicolons to 1 comma
        // and ';' wins; a tie goes to ','.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' && commas + semicolons > 0) break;
        commas += c == ',';
        semicolons += c == ';';
    }
    return semicolons > commas ? ';' : ',';
}

// The line of the first byte that is not UTF-8.
std::size_t first_bad_line(std::string_view text) {
    std::size_t line = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        // Counts line breaks up to the first position where utf8_sequence_length returns 0; on
        // fully valid text the result is the last line's number.
        const std::size_t length = text_base::utf8_sequence_length(text.substr(pos));
        if (length == 0) break;
        if (text[pos] == '\n') ++line;
        pos += length;
    }
    return line;
}

bool blank_record(const Record& record) {
    return record.size() == 1 && text_base::is_blank(record[0]);
}

}  // namespace

std::variant<Roster, RosterError> read_roster(std::string_view bytes) {
    Roster roster;
    std::string converted;
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a spreadsheet's UTF-8 mark
    } else if (!text_base::utf8_is_valid(text)) {
        // What Excel's plain "CSV" export writes on a Western European Windows.
        converted = text_base::windows1252_to_utf8(text);
        text = converted;
        roster.note =
            "not UTF-8 (line " + std::to_string(first_bad_line(bytes)) + "): read as Windows-1252";
    }
    if (!text_base::utf8_is_valid(text)) return RosterError{first_bad_line(text), "not UTF-8 text"};
    CsvReader reader(text, separator_of(text));
    std::size_t bib_column = 0;
    bool have_header = false;
    while (!reader.done()) {
        auto read = reader.next();
        if (auto* why = std::get_if<std::string>(&read)) return RosterError{reader.line(), *why};
        Record& record = std::get<Record>(read);
        // A blank record is a single field of blank text. Such records are skipped both before and
        // after the header, so empty lines and a trailing line end are not rows.
        if (blank_record(record)) continue;
        if (!have_header) {
            for (auto& name : record) roster.columns.emplace_back(text_base::trim(name));
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < roster.columns.size(); ++i) {
                // Names are compared trimmed and lowered, so " BIB " matches. A second match is an
                // error rather than the first one winning.
                if (text_base::lower(roster.columns[i]) != "bib") continue;
                if (found) return RosterError{reader.line(), "two Bib columns"};
                found = i;
            }
            if (!found) return RosterError{reader.line(), "the header has no Bib column"};
            bib_column = *found;
            have_header = true;
            continue;
        }
        if (record.size() != roster.columns.size()) {
            return RosterError{reader.line(), std::to_string(record.size()) +
                                                  " fields where the header has " +
                                                  std::to_string(roster.columns.size())};
        }
        const std::string bib(text_base::trim(record[bib_column]));
        if (bib.empty()) return RosterError{reader.line(), "the bib is empty"};
        if (roster.rows.find(bib) != nullptr) {
            return RosterError{reader.line(), "bib " + bib + " appears twice"};
        }
        BibRow& row = roster.rows[bib];
        for (std::size_t i = 0; i < record.size(); ++i) {
            // The bib is the row's key and is not stored as a column; the other fields are set
            // untrimmed.
            if (i != bib_column) row.set(roster.columns[i], record[i]);
        }
    }
    if (!have_header) return RosterError{1, "the roster is empty"};
    return roster;
}

}  // namespace mesh_sync::tool
