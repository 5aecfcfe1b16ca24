/*
 * Tests and reshapes UTF-8 text. is_blank decodes whole characters with utf8_next and tests them
 * with is_space, while trim and lower look at single ASCII bytes and leave multi-byte characters
 * untouched.
 */
#include "text/strings.h"

#include "text/utf8.h"

namespace text_base {

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_blank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // A malformed byte decodes as U+FFFD, which is not space, so invalid text is never blank.
        if (!is_space(utf8_next(text, pos))) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_ascii_space(text[first])) ++first;
    while (last > first && is_ascii_space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    // Width is counted in characters, not bytes: "é" (two bytes) padded to 3 gets two blanks.
    const std::size_t length = utf8_length(text);
    if (length < width) out.append(width - length, ' ');
    return out;
}

}  // namespace text_base
