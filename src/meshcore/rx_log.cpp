/*
 * Turns the body of a receive-log frame into a Record of named fields. rx_log_record reads SNR and
 * RSSI, then passes the raw packet to parse_packet. A packet that fails to parse gets placeholder
 * keys from add_unparsed; a group text goes to add_group_text, which tries the known channels; an
 * advert goes to add_advert. Both hashes are the first four bytes of a sha256 digest, read
 * little-endian through digest_prefix.
 */
#include "meshcore/rx_log.h"

#include <algorithm>

#include "meshcore/hex.h"
#include "meshcore/packet.h"
#include "text/little_endian.h"
#include "text/utf8.h"

namespace meshcore {

namespace {

constexpr std::size_t ADVERT_KEY = 32;
constexpr std::size_t ADVERT_SIGNATURE = 64;
constexpr std::uint8_t ADVERT_HAS_LOCATION = 0x10;
constexpr std::uint8_t ADVERT_HAS_FEATURE1 = 0x20;
constexpr std::uint8_t ADVERT_HAS_FEATURE2 = 0x40;
constexpr std::uint8_t ADVERT_HAS_NAME = 0x80;

std::uint32_t digest_prefix(std::span<const std::uint8_t> data) {
    return text_base::read_le32(std::span<const std::uint8_t>(sha256(data)).first(4));
}

// Gives an unparsable packet the same keys a parsed one has, with -1, "UNK", an empty path and a
// zero hash, so readers of the record need not test for their presence.
void add_unparsed(Record& record) {
    record.set("route_type", -1);
    record.set("route_typename", "UNK");
    record.set("payload_type", -1);
    record.set("payload_typename", "UNK");
    record.set("payload_ver", -1);
    record.set("path_len", 0);
    record.set("path_hash_size", 1);
    record.set("path", "");
    record.set("pkt_payload", Bytes{});
    record.set("pkt_hash", 0);
}

void add_group_text(Record& record, const Bytes& payload, std::span<const KnownChannel> channels,
                    bool decrypt) {
    // A group text payload is one channel hash byte, two MAC bytes, then the ciphertext. Anything
    // shorter adds no keys.
    if (payload.size() < 3) return;
    record.set("chan_hash", to_hex(std::span(payload).first(1)));
    record.set("cipher_mac", to_hex(std::span(payload).subspan(1, 2)));
    record.set("crypted", to_hex(std::span(payload).subspan(3)));
    // The first channel whose secret yields a message names the record and ends the search. With
    // no match, only the three hex fields are added.
    for (const KnownChannel& channel : channels) {
        auto message = decrypt_group_text(channel.secret, payload);
        if (!message) continue;
        record.set("chan_name", channel.name);
        record.set("channel_idx", channel.index);
        // The text type sits above the two low flag bits, and those two bits are stored as
        // attempt.
        int txt_type = message->flags >> 2;
        // Radios show only plain text (type 0) as a channel message.
        if (!decrypt || txt_type != 0) return;
        // Invalid UTF-8 is dropped before hashing, so msg_hash covers exactly the stored message.
        std::string text = text_base::utf8_valid_only(message->text);
        record.set("message", text);
        record.set("msg_hash", message_hash(message->timestamp, text));
        record.set("sender_timestamp", message->timestamp);
        record.set("attempt", message->flags & 0x03);
        record.set("txt_type", txt_type);
        return;
    }
}

std::int32_t signed32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::int32_t>(text_base::read_le32(bytes));
}

void add_advert(Record& record, std::span<const std::uint8_t> payload) {
    // The fixed part is a 32-byte key, a 4-byte timestamp and a 64-byte signature, followed by at
    // least the flags byte, so 101 bytes or more.
    constexpr std::size_t fixed = ADVERT_KEY + 4 + ADVERT_SIGNATURE;
    if (payload.size() < fixed + 1) return;
    auto appdata = payload.subspan(fixed);
    std::uint8_t flags = appdata[0];
    std::size_t pos = 1;
    Record fields;
    // Returns the next size bytes, or an empty span when appdata ends early. Every size asked for
    // is nonzero, so an empty span always means truncation.
    auto take = [&](std::size_t size) -> std::span<const std::uint8_t> {
        if (appdata.size() < pos + size) return {};
        auto field = appdata.subspan(pos, size);
        pos += size;
        return field;
    };
    // Optional fields are collected in fields first, so a truncated one returns before any advert
    // key reaches the record.
    if (flags & ADVERT_HAS_LOCATION) {
        auto lat = take(4);
        auto lon = take(4);
        if (lat.empty() || lon.empty()) return;
        // Each value is read as signed and divided by a million: 47500000 gives 47.5.
        fields.set("adv_lat", signed32(lat) / 1e6);
        fields.set("adv_lon", signed32(lon) / 1e6);
    }
    for (auto [flag, key] : {std::pair{ADVERT_HAS_FEATURE1, "adv_feat1"},
                             std::pair{ADVERT_HAS_FEATURE2, "adv_feat2"}}) {
        if (!(flags & flag)) continue;
        auto feature = take(2);
        if (feature.empty()) return;
        fields.set(key, text_base::read_le16(feature));
    }
    if (flags & ADVERT_HAS_NAME) {
        auto name = appdata.subspan(pos);
        // The name runs to the first NUL byte or to the end of the payload.
        std::string text(name.begin(), std::find(name.begin(), name.end(), 0));
        record.set("adv_name", text_base::utf8_valid_only(text));
    }
    record.set("adv_key", to_hex(payload.first(ADVERT_KEY)));
    record.set("adv_timestamp", text_base::read_le32(payload.subspan(ADVERT_KEY, 4)));
    record.set("signature", to_hex(payload.subspan(ADVERT_KEY + 4, ADVERT_SIGNATURE)));
    record.set("adv_flags", flags);
    record.set("adv_type", flags & 0x0f);
    // Location and feature keys come after the fixed advert keys in the record's order.
    for (const auto& [key, value] : fields) record.set(key, value);
}

}  // namespace

std::uint32_t packet_payload_hash(std::span<const std::uint8_t> payload) {
    return digest_prefix(payload);
}

std::uint32_t message_hash(std::uint32_t timestamp, std::string_view message) {
    Bytes data;
    data.reserve(4 + message.size());
    // The timestamp is written as four little-endian bytes, so 1 becomes 01 00 00 00. The text
    // follows with any NUL bytes left out.
    text_base::append_le<4>(data, timestamp);
    for (char c : message) {
        if (c != '\0') data.push_back(static_cast<std::uint8_t>(c));
    }
    return digest_prefix(data);
}

Record rx_log_record(std::span<const std::uint8_t> data, std::int64_t recv_time,
                     std::span<const KnownChannel> channels, bool decrypt) {
    Record record;
    record.set("raw_hex", to_hex(data));
    record.set("recv_time", recv_time);
    // SNR is a signed byte divided by four: 0xf6 is -10, giving -2.5. RSSI is the next byte, read
    // as signed.
    if (data.size() >= 1) record.set("snr", static_cast<std::int8_t>(data[0]) / 4.0);
    if (data.size() >= 2) record.set("rssi", static_cast<std::int8_t>(data[1]));
    // Without a packet byte, the record ends here with none of the packet keys.
    if (data.size() < 3) return record;

    auto raw = data.subspan(2);
    record.set("payload", to_hex(raw));
    record.set("payload_length", raw.size());
    // The header is recorded before parsing, so it is present even for an unparsable packet.
    record.set("header", raw[0]);
    auto packet = parse_packet(raw);
    if (!packet) {
        add_unparsed(record);
        return record;
    }
    record.set("route_type", packet->route_type());
    record.set("route_typename", route_type_name(packet->route_type()));
    record.set("payload_type", packet->payload_type());
    record.set("payload_typename", payload_type_name(packet->payload_type()));
    record.set("payload_ver", packet->payload_version());
    if (packet->transport_codes) record.set("transport_code", to_hex(*packet->transport_codes));
    record.set("path_len", packet->hop_count);
    record.set("path_hash_size", packet->hash_size);
    record.set("path", to_hex(packet->path));
    record.set("pkt_payload", packet->payload);
    record.set("pkt_hash", packet_payload_hash(packet->payload));
    if (packet->payload_type() == payload_type::GRP_TXT) {
        add_group_text(record, packet->payload, channels, decrypt);
    } else if (packet->payload_type() == payload_type::ADVERT) {
        add_advert(record, packet->payload);
    }
    return record;
}

}  // namespace meshcore
