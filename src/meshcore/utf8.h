#pragma once
// UTF-8 helpers for node names and decrypted texts, which radios treat as plain bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace meshcore {

// The longest prefix of at most max_bytes bytes that does not end inside a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// The text with every byte that is not part of a well-formed UTF-8 character dropped.
std::string utf8_valid_only(std::string_view text);

}  // namespace meshcore
