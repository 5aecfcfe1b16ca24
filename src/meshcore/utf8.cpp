/*
 * Handles UTF-8 held as raw bytes. char_length checks the character at the front of a view;
 * utf8_valid_only uses it to keep well-formed characters and drop stray bytes. utf8_prefix looks
 * only at continuation bytes to cut text on a character boundary.
 */
#include "meshcore/utf8.h"

#include <cstdint>

namespace meshcore {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Length of the well-formed character at the start of text, or 0 if there is none.
std::size_t char_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length;
    std::uint32_t min_code;
    std::uint32_t code;
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, min_code = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, min_code = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, min_code = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A lead byte that promises more bytes than remain counts as no character.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i))) return 0;
        code = code << 6 | (byte(i) & 0x3f);
    }
    bool surrogate = code >= 0xd800 && code <= 0xdfff;
    // Overlong forms, values past 0x10ffff and surrogates are rejected: c0 80 decodes to 0, below
    // 0x80, and ed a0 80 decodes to 0xd800.
    if (code < min_code || code > 0x10ffff || surrogate) return 0;
    return length;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // The cut backs off while the byte just past it is a continuation byte. For c3 a9 with
    // max_bytes 1, text[1] is a9, so the result is empty.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

std::string utf8_valid_only(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = char_length(text);
        if (length) out.append(text.substr(0, length));
        // A byte that starts no valid character is dropped alone, so the next byte is tried as a
        // new start.
        text.remove_prefix(length ? length : 1);
    }
    return out;
}

}  // namespace meshcore
