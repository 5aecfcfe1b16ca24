#pragma once
// Character-level views of UTF-8 text: lengths, cuts and padding count code points, so a
// multi-byte character is never split. A malformed byte counts as one character.

#include <cstddef>
#include <string>
#include <string_view>

namespace mesh_sync {

// Byte offset just after the first `count` characters of `text` (its size when shorter).
std::size_t utf8_offset(std::string_view text, std::size_t count);

std::size_t utf8_length(std::string_view text);

// The first `count` characters.
inline std::string_view utf8_head(std::string_view text, std::size_t count) {
    return text.substr(0, utf8_offset(text, count));
}

// `text` followed by blanks up to `width` characters, as "%-Ns" pads.
std::string pad_right(std::string_view text, std::size_t width);

// `text` without leading and trailing white space.
std::string_view trim(std::string_view text);

}  // namespace mesh_sync
