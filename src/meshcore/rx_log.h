#pragma once
// The payload record of a receive-log event: one LOG_RX_DATA frame (SNR, RSSI, raw packet)
// taken apart, with channel text decrypted for the channels the client knows.

#include <cstdint>
#include <span>
#include <string>

#include "meshcore/channel_crypto.h"
#include "meshcore/value.h"

namespace meshcore {

struct KnownChannel {
    int index = 0;  // the radio's slot
    std::string name;
    ChannelSecret secret{};
};

// data: the frame after its code byte. A GRP_TXT packet whose hash and MAC match one of the
// channels gets `chan_name` and `channel_idx`; with decrypt on also `message` and its fields.
// Bytes that do not parse still give the leading keys, never an error.
Record rx_log_record(std::span<const std::uint8_t> data, std::int64_t recv_time,
                     std::span<const KnownChannel> channels, bool decrypt);

// First 4 bytes of SHA-256 of the packet payload, as uint32 little-endian.
std::uint32_t packet_payload_hash(std::span<const std::uint8_t> payload);
// First 4 bytes of SHA-256 of the timestamp (4 bytes LE) and the message, as uint32 LE.
std::uint32_t message_hash(std::uint32_t timestamp, std::string_view message);

}  // namespace meshcore
