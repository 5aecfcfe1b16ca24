#pragma once
// The one UTF-8 definition. A well-formed character is the shortest form of a code point up to
// U+10FFFF that is not a surrogate; anything else is malformed one byte at a time, so every
// byte of the input is accounted for exactly once and a damaged byte never costs its
// neighbours.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text_base {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
inline constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Length of the well-formed character at the start of `rest`; 0 when there is none.
std::size_t utf8_sequence_length(std::string_view rest);

// The character at `pos`, moving `pos` past it; a malformed byte gives REPLACEMENT_CHARACTER
// and moves one byte.
char32_t utf8_next(std::string_view text, std::size_t& pos);

std::vector<char32_t> utf8_decode(std::string_view text);
bool utf8_is_valid(std::string_view text);

// Lengths and cuts in characters; a malformed byte counts as one character.
std::size_t utf8_length(std::string_view text);
// Byte offset just after the first `count` characters (the text's size when shorter).
std::size_t utf8_offset(std::string_view text, std::size_t count);
inline std::string_view utf8_head(std::string_view text, std::size_t count) {
    return text.substr(0, utf8_offset(text, count));
}

// The longest prefix of at most `max_bytes` bytes that does not end inside a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Every malformed byte replaced by U+FFFD.
std::string utf8_repair(std::string_view bytes);
// Every malformed byte dropped.
std::string utf8_valid_only(std::string_view text);

}  // namespace text_base
