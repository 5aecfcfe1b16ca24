#pragma once
// How long a chunk may be on the radio: only "<node name>: <chunk>" of at most
// meshcore::RADIO_TEXT_BYTES reaches the other terminals whole.

#include <cstddef>
#include <string_view>

namespace vandrel {

// The largest chunk limit, at most MAX_CHUNK, for which every chunk of split_chunks(text)
// fits "<node name>: <chunk>" into meshcore::RADIO_TEXT_BYTES.
std::size_t radio_chunk_limit(std::string_view text, std::string_view node_name);

}  // namespace vandrel
