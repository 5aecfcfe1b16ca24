/*
 * Splits received bytes into lines at each newline and, inside each line, at each carriage return,
 * trims every piece and hands the non-empty ones, passed through text_base::utf8_repair, to the
 * callback in input order. split_received_lines only gathers those callback calls into a vector.
 */
#include "sync/received_lines.h"

#include <algorithm>

#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

void for_each_received_line(std::string_view bytes, const std::function<void(std::string)>& take) {
    const auto take_trimmed = [&](std::string_view piece) {
        piece = text_base::trim(piece);
        if (!piece.empty()) take(text_base::utf8_repair(piece));
    };
    while (!bytes.empty()) {
        // find gives npos when no newline is left, so min turns it into the size and the last line
        // runs to the end.
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        // A lone carriage return ends a line too.
        for (auto cr = line.find('\r'); cr != std::string_view::npos; cr = line.find('\r')) {
            take_trimmed(line.substr(0, cr));
            // For "a\r\n" the piece before the return is "a" and the empty rest is dropped by
            // take_trimmed, so CRLF yields one line.
            line.remove_prefix(cr + 1);
        }
        take_trimmed(line);
    }
}

std::vector<std::string> split_received_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    for_each_received_line(bytes, [&](std::string line) { lines.push_back(std::move(line)); });
    return lines;
}

}  // namespace mesh_sync
