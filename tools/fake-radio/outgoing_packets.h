#pragma once
// The packets a radio (or a scripted station) puts on air.

#include <cstdint>
#include <string_view>

#include "identity.h"
#include "meshcore/channel_crypto.h"
#include "meshcore/value.h"

namespace fake_radio {

// A channel message as a radio floods it: "<sender>: <text>" encrypted for the channel,
// no hops yet, path entries of hash_size bytes.
meshcore::Bytes group_text_packet(const meshcore::ChannelSecret& secret, std::string_view sender,
                                  std::string_view text, std::uint32_t timestamp,
                                  std::uint8_t hash_size);

// A signed chat-node advert carrying the name; flooded, or zero-hop (heard by neighbours only).
meshcore::Bytes advert_packet(const Identity& identity, std::string_view name,
                              std::uint32_t timestamp, bool flood, std::uint8_t hash_size);

}  // namespace fake_radio
