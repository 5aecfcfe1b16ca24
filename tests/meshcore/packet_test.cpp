/*
 * A packet is a header, optional transport codes, a path-length byte, the path, then the payload.
 * Each valid case must parse and rebuild to its input bytes, and truncated or reserved layouts
 * must fail. build_packet must refuse fields that disagree with each other.
 */
#include "meshcore/packet.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"

namespace meshcore {
namespace {

using vectors::hex;

TEST(ParsePacket, PathLengthByteGivesHopsAndHashSize) {
    struct Case {
        const char* name;
        std::string raw;
        std::uint8_t hops;
        std::uint8_t hash_size;
        const char* path;
        std::size_t payload_size;
    };
    // In the path-length byte, the low six bits count hops and the top two bits give the hash size
    // minus one. For example, 0x45 is 5 hops of 2 bytes (10 path bytes), 0x83 is 3 hops of 3
    // bytes, and 0x40 is no hops with 2-byte hashes.
    const Case cases[] = {
        {"no hops", vectors::TREE_PACKET, 0, 1, "", 35},
        {"three 3-byte hashes", vectors::BOT_PACKET, 3, 3, vectors::BOT_PATH, 19},
        {"2-byte hashes, no hops", vectors::HOWL_PACKET, 0, 2, "", 35},
        {"two 1-byte hashes", std::string(vectors::CQ_RX_LOG_FRAME).substr(6), 2, 1, "a1b2", 35},
        {"five 2-byte hashes",
         "1545"
         "00112233445566778899"
         "aa",
         5, 2, "00112233445566778899", 1},
        {"empty payload", "1501ff", 1, 1, "ff", 0},
    };
    // The receive-log case drops six hex digits (frame code, SNR and RSSI), which leaves only the
    // packet.
    for (const auto& c : cases) {
        auto packet = parse_packet(hex(c.raw));
        ASSERT_TRUE(packet) << c.name;
        EXPECT_EQ(packet->hop_count, c.hops) << c.name;
        EXPECT_EQ(packet->hash_size, c.hash_size) << c.name;
        EXPECT_EQ(packet->path, hex(c.path)) << c.name;
        EXPECT_EQ(packet->payload.size(), c.payload_size) << c.name;
        EXPECT_EQ(build_packet(*packet), hex(c.raw)) << c.name;
    }
}

TEST(ParsePacket, HeaderFieldsAndTransportCodes) {
    // Header 0x14 has route bits 0 (TRANSPORT_FLOOD), so four transport-code bytes sit between the
    // header and the path-length byte 01.
    auto packet =
        parse_packet(hex("14"
                         "a1b2c3d4"
                         "01"
                         "ee"
                         "112233"));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->route_type(), route::TRANSPORT_FLOOD);
    EXPECT_EQ(packet->payload_type(), payload_type::GRP_TXT);
    EXPECT_EQ(packet->payload_version(), 0);
    ASSERT_TRUE(packet->transport_codes);
    EXPECT_EQ(Bytes(packet->transport_codes->begin(), packet->transport_codes->end()),
              hex("a1b2c3d4"));
    EXPECT_EQ(packet->path, hex("ee"));
    EXPECT_EQ(packet->payload, hex("112233"));
    // The route sits in the low two bits and the payload type in the next four: 0x15 gives route 1
    // (FLOOD) and type 5 (GRP_TXT).
    EXPECT_EQ(make_header(route::FLOOD, payload_type::GRP_TXT), 0x15);
}

TEST(ParsePacket, RejectsTruncatedAndReservedLayouts) {
    const char* bad[] = {
        "",              // nothing
        "15",            // no path length byte
        "1502a1",        // path cut short
        "14a1b2c3",      // transport codes cut short
        "14a1b2c3d4",    // no path length after transport codes
        "15c1aabbccdd",  // hash size 4 is reserved
        "15bf",          // 63 three-byte hashes exceed the path limit
    };
    for (const char* raw : bad) EXPECT_FALSE(parse_packet(hex(raw))) << raw;
}

TEST(BuildPacket, RefusesInconsistentFields) {
    Packet packet;
    packet.header = make_header(route::FLOOD, payload_type::GRP_TXT);
    packet.hop_count = 2;
    // The build checks path length against hop count: three path bytes do not match two hops,
    // while two bytes do.
    packet.path = {1, 2, 3};
    EXPECT_THROW(build_packet(packet), std::invalid_argument);
    packet.path = {1, 2};
    EXPECT_NO_THROW(build_packet(packet));
    // A transport route needs transport codes, and this packet has none.
    packet.header = make_header(route::TRANSPORT_FLOOD, payload_type::GRP_TXT);
    EXPECT_THROW(build_packet(packet), std::invalid_argument);
}

TEST(PayloadTypeName, NamesKnownTypesAndUnknown) {
    EXPECT_EQ(payload_type_name(5), "GRP_TXT");
    EXPECT_EQ(payload_type_name(11), "CONTROL");
    EXPECT_EQ(payload_type_name(15), "UNK");
    EXPECT_EQ(route_type_name(0), "TC_FLOOD");
    EXPECT_EQ(route_type_name(3), "TC_DIRECT");
}

}  // namespace
}  // namespace meshcore
