#pragma once
// Just enough UTF-8 for message text: code points to walk, whitespace of any kind to split
// on, and ASCII-only upper-casing (a non-ASCII letter is never turned into ASCII letters).

#include <string_view>
#include <vector>

namespace cw {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Each malformed byte (stray continuation, truncated, overlong or surrogate sequence) becomes
// one REPLACEMENT_CHARACTER, so every byte of the input is accounted for exactly once.
std::vector<char32_t> utf8_decode(std::string_view text);

// Unicode White_Space, plus the ASCII information separators U+001C..U+001F.
bool is_space(char32_t cp);

constexpr char32_t ascii_upper(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 32 : cp; }

}  // namespace cw
