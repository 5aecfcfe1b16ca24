/*
 * Counts and cuts UTF-8 text by characters. sequence_length reads a lead byte and accepts the
 * announced length only when every continuation byte is present and has the 10xxxxxx form;
 * otherwise it steps over one byte. utf8_offset and utf8_length walk the text with it, and
 * pad_right pads by that count. trim strips ASCII white space.
 */
#include "sync/utf8_text.h"

namespace mesh_sync {

namespace {

// Length of the sequence a lead byte announces; 1 for a stray or malformed byte.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0) {
        // Leads 0xF5 to 0xFF also land here and stay one byte.
        length = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC2) {
        // Continuation bytes 0x80 to 0xBF and the leads 0xC0 and 0xC1 stay one byte.
        length = 2;
    }
    // A sequence cut short by the end, such as a lone trailing 0xC3, counts as one byte.
    if (pos + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

}  // namespace

std::size_t utf8_offset(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    while (count > 0 && pos < text.size()) {
        pos += sequence_length(text, pos);
        --count;
    }
    return pos;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += sequence_length(text, pos)) ++count;
    return count;
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t length = utf8_length(text);
    // "é" is two bytes but one character, so a width of 3 appends two blanks; a width at or below
    // the length appends none.
    if (length < width) out.append(width - length, ' ');
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // All blanks, or empty input, gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace mesh_sync
