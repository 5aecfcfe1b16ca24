#pragma once
// Command frames the client sends (app to radio), without the stream header.

#include <cstdint>
#include <string_view>

#include "meshcore/value.h"

namespace meshcore {

// Radios keep at most this many bytes of a node name.
inline constexpr std::size_t MAX_NAME_BYTES = 31;
// "<node name>: <text>" reaches the other radios whole only within this many bytes: the radio
// cuts it to 160, and a receiving radio hands on only a packet whose raw size stays within 173.
inline constexpr std::size_t RADIO_TEXT_BYTES = 155;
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

// Bytes of text that reach the other radios whole after "<node name>: "; a radio that gave no
// name is assumed to hold the longest.
std::size_t radio_text_budget(std::string_view node_name);

}  // namespace meshcore
