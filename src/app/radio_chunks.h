#pragma once
// How long a chunk may be on the radio. The radio sends "<node name>: <text>" cut to 160
// bytes, and a receiving radio hands a heard packet to its client only while the raw packet
// stays within 173 bytes: so only "<node name>: <text>" of at most 155 UTF-8 bytes reaches
// the other terminals whole.

#include <cstddef>
#include <string_view>

namespace vandrel {

inline constexpr std::size_t RADIO_TEXT_BYTES = 155;

// The largest chunk limit, at most MAX_CHUNK, for which every chunk of split_chunks(text)
// fits "<node name>: <chunk>" into RADIO_TEXT_BYTES.
std::size_t radio_chunk_limit(std::string_view text, std::string_view node_name);

}  // namespace vandrel
