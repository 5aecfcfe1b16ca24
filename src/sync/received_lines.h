#pragma once
// Turning the raw bytes read from a bus (a file chunk, a datagram) into wire lines.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync {

// Splits at line breaks, trims blanks around each line, drops the empty ones and hands the
// rest, each malformed UTF-8 byte replaced by U+FFFD, to `take` in order. Splitting before
// repairing gives the same lines (a repair never touches ASCII) and spares a copy of the whole
// input.
void for_each_received_line(std::string_view bytes, const std::function<void(std::string)>& take);

// The lines of for_each_received_line, collected.
std::vector<std::string> split_received_lines(std::string_view bytes);

}  // namespace mesh_sync
