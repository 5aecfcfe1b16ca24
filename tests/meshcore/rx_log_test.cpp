/*
 * Turns receive-log data (SNR, RSSI, then a raw packet) into an ordered Record, decrypting group
 * text with the known channels when asked. The tests compare key order and value types, and show
 * which conditions add the channel and message keys. They also cover how path hashes and transport
 * codes shift fields, what a short or broken frame keeps, and how advert app data is read.
 */
#include "meshcore/rx_log.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"
#include "meshcore/packet.h"

namespace meshcore {
namespace {

using vectors::hex;

const std::vector<KnownChannel> PUBLIC_ONLY{{0, "Public", PUBLIC_CHANNEL_SECRET}};

// Drops the frame's first byte, the code, because rx_log_record takes only the data after it.
Bytes after_code(const std::string& frame_hex) {
    Bytes frame = hex(frame_hex);
    return Bytes(frame.begin() + 1, frame.end());
}

// A receive-log frame's data (SNR and RSSI zero) carrying one flood packet.
Bytes rx_data(std::uint8_t type, const Bytes& payload) {
    // SNR and RSSI are zero, and a flood packet built around the payload follows them.
    Bytes data{0x00, 0x00};
    for (std::uint8_t b : build_packet({make_header(route::FLOOD, type), {}, 1, 0, {}, payload})) {
        data.push_back(b);
    }
    return data;
}

// The key-order checks rely on Record iterating in the order its keys were added.
std::vector<std::string> keys_of(const Record& record) {
    std::vector<std::string> keys;
    for (const auto& item : record) keys.push_back(item.first);
    return keys;
}

TEST(RxLogRecord, WorkedExampleMatchesKeyByKeyWithTypes) {
    Bytes data = after_code(vectors::CQ_RX_LOG_FRAME);
    // After code 0x88, SNR byte 0x1d (29) / 4 gives 7.25, and RSSI byte 0xa9 read as signed gives
    // -87. The 39-byte packet follows.
    Record record = rx_log_record(data, 1700000100, PUBLIC_ONLY, true);

    Record expected;
    expected.set("raw_hex", std::string(vectors::CQ_RX_LOG_FRAME).substr(2));
    expected.set("recv_time", 1700000100);
    expected.set("snr", 7.25);
    expected.set("rssi", -87);
    expected.set("payload", std::string(vectors::CQ_RX_LOG_FRAME).substr(6));
    expected.set("payload_length", 39);
    expected.set("header", 21);
    expected.set("route_type", 1);
    expected.set("route_typename", "FLOOD");
    expected.set("payload_type", 5);
    expected.set("payload_typename", "GRP_TXT");
    expected.set("payload_ver", 0);
    expected.set("path_len", 2);
    expected.set("path_hash_size", 1);
    expected.set("path", "a1b2");
    // pkt_payload is kept as bytes, while path, chan_hash, cipher_mac and crypted are hex text.
    // The loop below compares types as well as values.
    expected.set("pkt_payload", hex(std::string("11cde5") + vectors::CQ_CIPHERTEXT));
    expected.set("pkt_hash", 2760659508);
    expected.set("chan_hash", "11");
    expected.set("cipher_mac", "cde5");
    expected.set("crypted", vectors::CQ_CIPHERTEXT);
    expected.set("chan_name", "Public");
    expected.set("channel_idx", 0);
    expected.set("message", "K1ABC: CQ CQ DE K1ABC");
    expected.set("msg_hash", 1441911629);
    expected.set("sender_timestamp", vectors::CQ_TIMESTAMP);
    expected.set("attempt", 0);
    expected.set("txt_type", 0);

    // The record must list exactly these keys, in exactly this order.
    EXPECT_EQ(keys_of(record), keys_of(expected));
    for (const auto& [key, value] : expected) {
        const Value* got = record.find(key);
        ASSERT_NE(got, nullptr) << key;
        EXPECT_EQ(*got, value) << key << ": " << repr(*got) << " != " << repr(value);
    }
}

TEST(RxLogRecord, WhatDecidesTheChannelAndMessageKeys) {
    Bytes data = after_code(vectors::CQ_RX_LOG_FRAME);
    Bytes tampered = data;
    // Flipping the top bit of the last ciphertext byte makes the MAC check fail.
    tampered.back() ^= 0x80;
    // Signed text (txt_type 2) is not a channel message, though its MAC holds.
    const Bytes signed_text =
        rx_data(payload_type::GRP_TXT,
                encrypt_group_text(PUBLIC_CHANNEL_SECRET, {1700000000, 2 << 2, "K1ABC: signed"}));
    // Bytes past the last whole block that the sender's MAC covers.
    Bytes stray_payload = encrypt_group_text(PUBLIC_CHANNEL_SECRET, {1700000000, 0, "K1ABC: hi"});
    stray_payload.insert(stray_payload.end(), {0xde, 0xad, 0xbe});
    // Recomputes the MAC over everything after the channel hash and MAC bytes, stray tail
    // included, and writes it over the two MAC bytes at offset 1.
    const auto stray_mac = channel_mac(PUBLIC_CHANNEL_SECRET, std::span(stray_payload).subspan(3));
    std::copy(stray_mac.begin(), stray_mac.end(), stray_payload.begin() + 1);
    const Bytes stray_tail = rx_data(payload_type::GRP_TXT, stray_payload);
    const std::vector<KnownChannel> two_slots{{3, "Other", hashtag_secret("#test")},
                                              {7, "Public", PUBLIC_CHANNEL_SECRET}};
    struct Case {
        const char* name;
        const Bytes& data;
        std::vector<KnownChannel> channels;
        bool decrypt;
        bool has_channel;
        bool has_message;
    };
    // With decryption off, the channel is still named from its hash. With decryption on, a failed
    // MAC leaves it unnamed. The message keys need a matching channel, a valid MAC and a text type
    // other than signed.
    const Case cases[] = {
        {"decryption off", data, PUBLIC_ONLY, false, true, false},
        {"channel not known", data, {}, true, false, false},
        {"MAC fails", tampered, PUBLIC_ONLY, true, false, false},
        {"second known slot matches", data, two_slots, true, true, true},
        {"signed text", signed_text, PUBLIC_ONLY, true, true, false},
        {"partial block after the blocks", stray_tail, PUBLIC_ONLY, true, true, true},
    };
    for (const auto& c : cases) {
        Record record = rx_log_record(c.data, 0, c.channels, c.decrypt);
        // cipher_mac is present in every case, whether decryption is on or off and whether the MAC
        // holds or not.
        EXPECT_TRUE(record.contains("cipher_mac")) << c.name;
        EXPECT_EQ(record.contains("chan_name"), c.has_channel) << c.name;
        EXPECT_EQ(record.contains("channel_idx"), c.has_channel) << c.name;
        EXPECT_EQ(record.contains("message"), c.has_message) << c.name;
        EXPECT_EQ(record.contains("sender_timestamp"), c.has_message) << c.name;
    }
    Record two = rx_log_record(data, 0, two_slots, true);
    // The index reported is the slot's own number, 7, not its position in the list.
    EXPECT_EQ(*two.get<std::int64_t>("channel_idx"), 7);
    EXPECT_EQ(*rx_log_record(stray_tail, 0, PUBLIC_ONLY, true).get<std::string>("message"),
              "K1ABC: hi");
}

TEST(RxLogRecord, ThreeByteHashesAndTransportCodesShiftThePath) {
    // SNR byte 0xce is read as signed (-50) / 4 = -12.5, while RSSI byte 0x30 reads as 48.
    Bytes bot = hex(std::string("ce30") + vectors::BOT_PACKET);
    Record record = rx_log_record(bot, 0, {}, true);
    EXPECT_EQ(*record.get<double>("snr"), -12.5);
    EXPECT_EQ(*record.get<std::int64_t>("rssi"), 48);
    EXPECT_EQ(*record.get<std::int64_t>("path_len"), 3);
    EXPECT_EQ(*record.get<std::int64_t>("path_hash_size"), 3);
    EXPECT_EQ(*record.get<std::string>("path"), vectors::BOT_PATH);
    EXPECT_EQ(*record.get<std::string>("chan_hash"), "ca");

    // Zero SNR and RSSI, header 0x14 with four transport-code bytes, one hop ee, then a payload of
    // only channel hash 11 and MAC cde5.
    Record transport = rx_log_record(hex("0000"
                                         "14"
                                         "0a0b0c0d"
                                         "01"
                                         "ee"
                                         "11cde5"),
                                     0, {}, true);
    EXPECT_EQ(*transport.get<std::string>("route_typename"), "TC_FLOOD");
    EXPECT_EQ(*transport.get<std::string>("transport_code"), "0a0b0c0d");
    EXPECT_EQ(*transport.get<std::string>("path"), "ee");
    EXPECT_EQ(*transport.get<std::string>("cipher_mac"), "cde5");
}

TEST(RxLogRecord, ShortOrUnparseableFramesKeepTheLeadingKeys) {
    // Fields stop where the data runs out: no bytes keeps only the two leading keys, and two bytes
    // add snr and rssi.
    EXPECT_EQ(keys_of(rx_log_record(Bytes{}, 5, {}, true)),
              (std::vector<std::string>{"raw_hex", "recv_time"}));
    EXPECT_EQ(keys_of(rx_log_record(Bytes{0x10, 0x20}, 5, {}, true)),
              (std::vector<std::string>{"raw_hex", "recv_time", "snr", "rssi"}));
    // Path-length byte 0xc1 asks for the reserved 4-byte hash size, so the packet does not parse.
    Record bad = rx_log_record(hex("1020"
                                   "15c1aabb"),
                               5, PUBLIC_ONLY, true);
    EXPECT_EQ(*bad.get<std::int64_t>("header"), 0x15);
    // Without a parsed packet, the type falls back to -1 and "UNK" and pkt_hash to 0, but the
    // header byte is still reported.
    EXPECT_EQ(*bad.get<std::int64_t>("payload_type"), -1);
    EXPECT_EQ(*bad.get<std::string>("payload_typename"), "UNK");
    EXPECT_EQ(*bad.get<std::int64_t>("pkt_hash"), 0);
    EXPECT_FALSE(bad.contains("message"));
}

// An advert payload: key, timestamp 1700000000, signature, then the app data.
Bytes advert_payload(const std::string& appdata_hex) {
    // 32 key bytes, the timestamp as little-endian 00 f1 53 65, 64 signature bytes, then the app
    // data.
    Bytes payload(32, 0xab);
    for (std::uint8_t b : {0x00, 0xf1, 0x53, 0x65}) payload.push_back(b);
    payload.insert(payload.end(), 64, 0x5a);
    for (std::uint8_t b : hex(appdata_hex)) payload.push_back(b);
    return payload;
}

TEST(RxLogRecord, AdvertFieldsWithNameFirst) {
    // Flags 0x91 mean type 1 in the low four bits, 0x10 for location and 0x80 for the name.
    // Latitude 000f4240 (1000000) and longitude fff0bdc0 (-1000000), read as millionths, give 1.0
    // and -1.0.
    Bytes payload = advert_payload(
        "91"
        "40420f00"
        "c0bdf0ff"
        "4b31414243");
    Record record = rx_log_record(rx_data(payload_type::ADVERT, payload), 0, {}, true);
    auto keys = keys_of(record);
    // The advert keys come last in the record, with the name first even though the name bytes end
    // the app data.
    std::vector<std::string> advert(keys.end() - 8, keys.end());
    EXPECT_EQ(advert, (std::vector<std::string>{"adv_name", "adv_key", "adv_timestamp", "signature",
                                                "adv_flags", "adv_type", "adv_lat", "adv_lon"}));
    EXPECT_EQ(*record.get<std::string>("adv_name"), "K1ABC");
    EXPECT_EQ(*record.get<std::int64_t>("adv_timestamp"), 1700000000);
    EXPECT_EQ(*record.get<std::int64_t>("adv_type"), 1);
    EXPECT_DOUBLE_EQ(*record.get<double>("adv_lat"), 1.0);
    EXPECT_DOUBLE_EQ(*record.get<double>("adv_lon"), -1.0);
}

TEST(RxLogRecord, AdvertFeatureWordsAreLittleEndian) {
    // Flags 0xe2 mean type 2, bits 0x20 and 0x40 bring the two feature words, 0x80 the name, and
    // with 0x10 clear there is no location. The bytes 34 12 read as 0x1234.
    Bytes payload = advert_payload(
        "e2"
        "3412"
        "0100"
        "5231");
    Record record = rx_log_record(rx_data(payload_type::ADVERT, payload), 0, {}, true);
    EXPECT_EQ(*record.get<std::int64_t>("adv_feat1"), 0x1234);
    EXPECT_EQ(*record.get<std::int64_t>("adv_feat2"), 1);
    EXPECT_EQ(*record.get<std::string>("adv_name"), "R1");
    EXPECT_EQ(*record.get<std::int64_t>("adv_type"), 2);
    EXPECT_FALSE(record.contains("adv_lat"));
}

}  // namespace
}  // namespace meshcore
