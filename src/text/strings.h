#pragma once
// White space, trimming, case and padding for UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace text_base {

// Unicode White_Space, plus the ASCII information separators U+001C..U+001F (what Python's
// str.isspace accepts), so text written on another system splits and blanks the same.
bool is_space(char32_t cp);

// The blanks of the C locale.
inline constexpr std::string_view ASCII_BLANKS = " \t\n\v\f\r";
constexpr bool is_ascii_space(char c) { return ASCII_BLANKS.find(c) != std::string_view::npos; }

// True when every character is white space (an empty text included).
bool is_blank(std::string_view text);

// `text` without leading and trailing ASCII blanks.
std::string_view trim(std::string_view text);

// ASCII letters lower-cased; every other byte kept, so UTF-8 stays intact.
std::string lower(std::string_view text);

constexpr char32_t ascii_upper(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 32 : cp; }

// `text` followed by blanks up to `width` characters, as "%-Ns" pads.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace text_base
