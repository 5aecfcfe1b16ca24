#pragma once
// Lower-case hex, as logs and receive-log records show bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meshcore/value.h"

namespace meshcore {

std::string to_hex(std::span<const std::uint8_t> bytes);
// Either case; blanks between byte pairs are allowed. Nothing for any other character or an
// odd digit count.
std::optional<Bytes> from_hex(std::string_view text);

}  // namespace meshcore
