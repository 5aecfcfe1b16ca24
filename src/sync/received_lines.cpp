#include "sync/received_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sync/utf8_text.h"

namespace mesh_sync {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `rest`, or 0 when it is not one.
std::size_t valid_sequence_length(std::string_view rest) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (rest.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// Length of the leading run of ASCII bytes, tested eight at a time: wire lines are nearly all
// ASCII, and this scan is most of the cost of reading them.
std::size_t ascii_run(std::string_view bytes) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    std::size_t run = 0;
    for (std::uint64_t word = 0; run + sizeof word <= bytes.size(); run += sizeof word) {
        std::memcpy(&word, bytes.data() + run, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
    }
    while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) ++run;
    return run;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t ascii = ascii_run(bytes);
        out.append(bytes.substr(0, ascii));
        bytes.remove_prefix(ascii);
        if (bytes.empty()) break;
        const std::size_t length = valid_sequence_length(bytes);
        if (length == 0) {
            out += REPLACEMENT;
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

void for_each_received_line(std::string_view bytes, const std::function<void(std::string)>& take) {
    const auto take_trimmed = [&](std::string_view piece) {
        piece = trim(piece);
        if (!piece.empty()) take(repair_utf8(piece));
    };
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        // A lone carriage return ends a line too.
        for (auto cr = line.find('\r'); cr != std::string_view::npos; cr = line.find('\r')) {
            take_trimmed(line.substr(0, cr));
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
