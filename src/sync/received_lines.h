#pragma once
// Turning the raw bytes read from a bus (a file chunk, a datagram) into wire lines.

#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync {

// Invalid UTF-8 sequences become U+FFFD, so a damaged byte costs one line, never the bus.
std::string repair_utf8(std::string_view bytes);

// Splits at line breaks, trims blanks around each line and drops the empty ones.
std::vector<std::string> split_received_lines(std::string_view bytes);

}  // namespace mesh_sync
