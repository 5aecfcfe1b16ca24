/*
 * Builds the byte frames for the commands the client sends; text fields are cut at UTF-8 character
 * boundaries so each frame stays within the maximum frame size.
 */
#include "meshcore/commands.h"

#include <algorithm>

#include "meshcore/codes.h"
#include "meshcore/frame.h"
#include "text/little_endian.h"
#include "text/utf8.h"

namespace meshcore {

namespace {
constexpr std::size_t APP_START_RESERVED = 7;
constexpr std::size_t CHANNEL_TEXT_HEADER = 7;  // code, txt_type, slot, timestamp

Bytes with_text(Bytes frame, std::string_view text) {
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}
}  // namespace

Bytes app_start_command(std::string_view app_name) {
    Bytes frame{cmd::APP_START, APP_PROTOCOL_VERSION};
    // Code plus seven reserved bytes: the version fills the first, spaces fill the other six, and
    // the app name follows at byte 8.
    frame.resize(1 + APP_START_RESERVED, ' ');
    return with_text(std::move(frame),
                     text_base::utf8_prefix(app_name, MAX_FRAME_SIZE - 1 - APP_START_RESERVED));
}

Bytes device_query_command(std::uint8_t app_version) { return {cmd::DEVICE_QUERY, app_version}; }

Bytes get_channel_command(std::uint8_t slot) { return {cmd::GET_CHANNEL, slot}; }

Bytes send_channel_text_command(std::uint8_t slot, std::uint32_t sender_timestamp,
                                std::string_view text) {
    // Code, txt_type 0 and slot, then the 4-byte little-endian timestamp, make up the 7-byte
    // header.
    Bytes frame{cmd::SEND_CHANNEL_TXT_MSG, 0, slot};
    text_base::append_le<4>(frame, sender_timestamp);
    return with_text(std::move(frame),
                     text_base::utf8_prefix(text, MAX_FRAME_SIZE - CHANNEL_TEXT_HEADER));
}

Bytes battery_command() { return {cmd::GET_BATT_AND_STORAGE}; }

Bytes sync_next_message_command() { return {cmd::SYNC_NEXT_MESSAGE}; }

Bytes set_name_command(std::string_view name) {
    return with_text({cmd::SET_ADVERT_NAME}, text_base::utf8_prefix(name, MAX_NAME_BYTES));
}

std::size_t radio_text_budget(std::string_view node_name) {
    const std::size_t name_bytes = node_name.empty() ? MAX_NAME_BYTES : node_name.size();
    // A name of 3 bytes leaves 155 - 5 = 150, and an empty name leaves 155 - 33 = 122; the min
    // keeps at least 4 bytes however long the name.
    return RADIO_TEXT_BYTES - std::min(name_bytes + 2, RADIO_TEXT_BYTES - 4);
}

Bytes self_advert_command(bool flood) {
    return {cmd::SEND_SELF_ADVERT, static_cast<std::uint8_t>(flood ? 1 : 0)};
}

}  // namespace meshcore
