#pragma once
// The race roster: a CSV file with a header row and a "Bib" column (any case), UTF-8, fields
// quoted with '"' where they hold commas, quotes or line breaks, lines ending in CRLF or LF.
// Every column is kept in the row; the bib is the key.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/bib_table.h"

namespace mesh_sync::tool {

struct Roster {
    std::vector<std::string> columns;  // header order
    BibTable rows;                     // roster order
};

// What is wrong with a roster, and on which line (1 = the header).
struct RosterError {
    std::size_t line = 0;
    std::string why;
};

std::variant<Roster, RosterError> read_roster(std::string_view text);

}  // namespace mesh_sync::tool
