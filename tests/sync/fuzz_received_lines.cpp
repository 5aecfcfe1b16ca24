// Feeds any bytes to the bus line reader and checks its lines against the plain reading: the
// whole input repaired first, then split at every line break, trimmed and stripped of blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sync/received_lines.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> plain_reading(std::string_view bytes) {
    const std::string text = text_base::utf8_repair(bytes);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\r\n");
        const auto line = text_base::trim(rest.substr(0, end));
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mesh_sync;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> lines = split_received_lines(bytes);
    require(lines == plain_reading(bytes));
    for (const std::string& line : lines) {
        require(!line.empty() && text_base::trim(line) == line);
        require(line.find_first_of("\r\n") == std::string::npos);
        require(text_base::utf8_repair(line) == line);  // already valid UTF-8
    }
    return 0;
}
