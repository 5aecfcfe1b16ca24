#pragma once
// Little-endian integers in byte buffers, the byte order of the companion protocol.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace text_base {

// The `N`-byte unsigned integer at `at`; the caller has checked the bounds.
template <std::size_t N>
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    std::uint64_t value = 0;
    for (std::size_t i = N; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

inline std::uint16_t read_le16(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::uint16_t>(read_le<2>(bytes, at));
}
inline std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::uint32_t>(read_le<4>(bytes, at));
}

// Appends the low `N` bytes of `value`, least significant first.
template <std::size_t N>
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (std::size_t i = 0; i < N; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace text_base
