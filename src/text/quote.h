#pragma once
// Texts and bytes in quotes as Python's repr writes them, for log lines and error messages:
// quotes, backslashes and control characters (C0, DEL, C1, the line and paragraph separators)
// are escaped, so an outside text can never break or forge a line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text_base {

// In single quotes, or double quotes when only the apostrophe occurs.
std::string quote(std::string_view text);

// b'...' with every byte above 0x7E escaped as \xNN.
std::string quote_bytes(std::span<const std::uint8_t> bytes);

}  // namespace text_base
