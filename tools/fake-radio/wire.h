#pragma once
// Fixed-width name fields of companion frames.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "meshcore/commands.h"
#include "meshcore/value.h"

namespace fake_radio {

// The text cut or NUL-padded to exactly width bytes.
inline void put_padded(meshcore::Bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// Node and channel names as a radio stores them: up to the first NUL, at most MAX_NAME_BYTES.
inline std::string_view stored_name(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    return text.substr(0, meshcore::MAX_NAME_BYTES);
}

}  // namespace fake_radio
