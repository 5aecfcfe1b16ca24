#pragma once
// Command frames the client sends (app to radio), without the stream header.

#include <cstdint>
#include <string_view>

#include "meshcore/value.h"

namespace meshcore {

// Radios keep at most this many bytes of a node name.
inline constexpr std::size_t MAX_NAME_BYTES = 31;
// The protocol version the client asks for (V3 message frames, with SNR).
inline constexpr std::uint8_t APP_PROTOCOL_VERSION = 3;

Bytes app_start_command(std::string_view app_name);
Bytes device_query_command(std::uint8_t app_version = APP_PROTOCOL_VERSION);
Bytes get_channel_command(std::uint8_t slot);
// The text is cut, at a character boundary, to what fits in one frame; the radio cuts
// "Name: text" further to 160 bytes.
Bytes send_channel_text_command(std::uint8_t slot, std::uint32_t sender_timestamp,
                                std::string_view text);
Bytes battery_command();
// The name is cut to MAX_NAME_BYTES without splitting a UTF-8 character.
Bytes set_name_command(std::string_view name);
Bytes self_advert_command(bool flood);
// The next message of the radio's queue, or NO_MORE_MESSAGES.
Bytes sync_next_message_command();

}  // namespace meshcore
