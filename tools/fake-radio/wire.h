#pragma once
// Little-endian field writers and readers for companion frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "meshcore/value.h"

namespace fake_radio {

inline void put_u16(meshcore::Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put_u32(meshcore::Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The text cut or NUL-padded to exactly width bytes.
inline void put_padded(meshcore::Bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

inline std::uint32_t get_u32(std::span<const std::uint8_t> bytes) {
    return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Node and channel names as a radio stores them: up to the first NUL, at most 31 bytes.
inline constexpr std::size_t MAX_NAME_BYTES = 31;

inline std::string_view stored_name(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.substr(0, MAX_NAME_BYTES);
}

}  // namespace fake_radio
