#pragma once
// The race roster: a CSV file with a header row and a "Bib" column (any case), fields separated
// by ',' or, as Excel exports them in much of Europe, by ';' (the header line tells which),
// quoted with '"' where they hold separators, quotes or line breaks, lines ending in CRLF or
// LF. UTF-8, or Windows-1252 when the file is not UTF-8 (a UTF-8 mark at the start insists on
// UTF-8). Every column is kept in the row; the bib is the key.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/bib_table.h"

namespace mesh_sync::tool {

struct Roster {
    std::vector<std::string> columns;  // header order
    BibTable rows;                     // roster order
    std::string note;                  // how the file was read, when the reader had to guess
};

// What is wrong with a roster, and on which line (1 = the header).
struct RosterError {
    std::size_t line = 0;
    std::string why;
};

std::variant<Roster, RosterError> read_roster(std::string_view text);

}  // namespace mesh_sync::tool
