/*
 * Decodes UTF-8 byte by byte into code points. lead_of gives each lead byte's sequence length and
 * the smallest code point that length may hold, and the decoder rejects anything short, overlong,
 * a surrogate or above U+10FFFF. Finding whitespace is a fixed list of code points.
 */
#include "cw/utf8.h"

#include <cstdint>

namespace cw {

namespace {

// Length and lowest valid code point of a sequence by its lead byte; 0 for an invalid lead.
struct Lead {
    int length;
    char32_t min;
};

constexpr Lead lead_of(std::uint8_t b) {
    // 0xC0, 0xC1 and bytes from 0xF5 up are invalid leads, as are continuation bytes 0x80..0xBF,
    // which take the {0, 0} result.
    if (b < 0x80) return {1, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80};
    if (b >= 0xE0 && b <= 0xEF) return {3, 0x800};
    if (b >= 0xF0 && b <= 0xF4) return {4, 0x10000};
    return {0, 0};
}

}  // namespace

std::vector<char32_t> utf8_decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        const Lead lead = lead_of(b);
        if (lead.length == 1) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t cp = lead.length == 0 ? 0 : b & (0x7F >> lead.length);
        int taken = 1;
        for (; taken < lead.length && i + taken < text.size(); ++taken) {
            const auto c = static_cast<std::uint8_t>(text[i + taken]);
            // A non-continuation byte ends the sequence early. That byte is then read again as a
            // lead.
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool ok = lead.length > 0 && taken == lead.length && cp >= lead.min &&
                        cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.push_back(cp);
            i += taken;
        } else {
            out.push_back(REPLACEMENT_CHARACTER);
            ++i;
        }
    }
    return out;
}

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace cw
