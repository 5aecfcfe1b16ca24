#pragma once
// Windows-1252, the code page of spreadsheet exports on Western European Windows, read into
// UTF-8. Every byte has a character (the five the code page leaves open map to the C1 controls
// of the same number), so the reading cannot fail.

#include <string>
#include <string_view>

namespace text_base {

std::string windows1252_to_utf8(std::string_view bytes);

}  // namespace text_base
