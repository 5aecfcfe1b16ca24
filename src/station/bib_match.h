#pragma once
// The row a typed or scanned bib stands for. A barcode may print bib 101 as "0101" while the
// roster says "101" (or the other way round): numbers that differ only in leading zeros match,
// when exactly one row does.

#include <string>
#include <string_view>
#include <vector>

#include "sync/bib_table.h"

namespace checkin {

// The table's spellings of `typed`: itself alone when the table has it, else every numeric bib
// of the same value (none, one, or several when the match is ambiguous).
std::vector<std::string> matching_bibs(const mesh_sync::BibTable& rows, std::string_view typed);

}  // namespace checkin
