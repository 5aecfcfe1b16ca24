#pragma once
// What the client reports: radio frames decoded into named events, and the error results it
// makes itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meshcore/rx_log.h"
#include "meshcore/value.h"

namespace meshcore {

// Where a CHANNEL_INFO reply holds the channel's secret: code, index, name[32], secret[16].
inline constexpr std::size_t CHANNEL_INFO_SECRET_AT = 34;

enum class EventKind {
    OK,
    ERROR,
    SELF_INFO,
    DEVICE_INFO,
    CHANNEL_INFO,
    BATTERY,
    CURRENT_TIME,
    NO_MORE_MSGS,
    MESSAGES_WAITING,
    RX_LOG_DATA,
    ADVERTISEMENT,
    PATH_UPDATE,
    ACK,
    CONTACT_DELETED,
    CONTACTS_FULL,
    DISCONNECTED,
    // A message from the radio's queue (SYNC_NEXT_MESSAGE): a channel text {channel_idx,
    // path_len, txt_type, sender_timestamp, text, and snr from V3}, or a direct one
    // {pubkey_prefix, path_len, txt_type, sender_timestamp, text}.
    CHANNEL_MSG_RECV,
    CONTACT_MSG_RECV,
};

// "RX_LOG_DATA", "CHANNEL_INFO", ... as logs and filters name the kinds.
std::string_view kind_name(EventKind kind);

struct Event {
    EventKind kind = EventKind::OK;
    Record payload;

    std::string_view name() const { return kind_name(kind); }
    bool is_error() const { return kind == EventKind::ERROR; }
};

// What decoding a receive-log frame needs beyond the frame.
struct DecodeContext {
    std::int64_t recv_time = 0;  // Unix seconds, host clock
    std::span<const KnownChannel> channels;
    bool decrypt = false;
};

// Nothing for an empty frame or a code the client does not use. A frame too short for its
// layout gives its kind with the fields that are there (often none).
std::optional<Event> decode_event(std::span<const std::uint8_t> frame,
                                  const DecodeContext& context);

// An ERROR result made by the client, e.g. {'reason': 'no_event_received'} for a time-out.
Event client_error(std::string reason);

// The CHANNEL_INFO payload as a channel the receive log can decrypt; nothing for an empty
// slot (all-zero secret) or a payload without the channel fields.
std::optional<KnownChannel> known_channel(const Record& channel_info);

}  // namespace meshcore
