// Feeds any bytes to the roster reader: it either refuses them on a line that exists, or gives
// a roster that reads back the same when written out again with every field quoted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "roster_csv.h"

namespace {

// Aborting makes the fuzzer record the current input as a crash. A plain return would let a broken
// property pass.
void require(bool condition) {
    if (!condition) std::abort();
}

// Wraps a field in double quotes and doubles each quote inside it, so commas, semicolons, line
// breaks and quotes survive a second read. For example, a"b becomes "a""b".
std::string quoted(std::string_view field) {
    std::string text = "\"";
    for (const char c : field) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

// Rebuilds CSV text from a parsed roster with every field quoted. The header row ends in CRLF and
// each data row ends in a bare LF, so the second read goes through both line ends.
std::string written_out(const mesh_sync::tool::Roster& roster) {
    std::string text;
    for (std::size_t i = 0; i < roster.columns.size(); ++i) {
        text += (i ? "," : "") + quoted(roster.columns[i]);
    }
    text += "\r\n";
    for (const auto& [bib, row] : roster.rows) {
        for (std::size_t i = 0; i < roster.columns.size(); ++i) {
            const auto& column = roster.columns[i];
            // ORing 0x20 folds only 'B' and 'b' onto 'b' (and likewise for i), so any casing of
            // the Bib column is recognised. Its value is taken from the map key rather than from
            // row.get.
            const bool is_bib = column.size() == 3 && (column[0] | 0x20) == 'b' &&
                                (column[1] | 0x20) == 'i' && (column[2] | 0x20) == 'b';
            text += (i ? "," : "") + quoted(is_bib ? std::string_view(bib) : row.get(column));
        }
        text += "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = mesh_sync::tool::read_roster(text);
    if (const auto* error = std::get_if<mesh_sync::tool::RosterError>(&read)) {
        // Starts at 1 and adds one for each \n or \r, so a CRLF counts twice. This makes the count
        // an upper bound that any real line number must stay within.
        std::size_t lines = 1;
        for (const char c : text) lines += c == '\n' || c == '\r';
        require(error->line >= 1 && error->line <= lines && !error->why.empty());
        return 0;
    }
    const auto& roster = std::get<mesh_sync::tool::Roster>(read);
    // The roster that was accepted must read again without error and give equal columns and rows.
    const auto again = mesh_sync::tool::read_roster(written_out(roster));
    require(std::holds_alternative<mesh_sync::tool::Roster>(again));
    require(std::get<mesh_sync::tool::Roster>(again).columns == roster.columns);
    require(std::get<mesh_sync::tool::Roster>(again).rows == roster.rows);
    return 0;
}
