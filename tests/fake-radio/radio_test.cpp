// The radio's protocol core: command replies and errors, the packets it puts on air, and
// what it makes of packets it hears.

#include "fake-radio/radio.h"

#include <gtest/gtest.h>

#include "fake-radio/outgoing_packets.h"
#include "meshcore/channel_crypto.h"
#include "meshcore/hex.h"
#include "meshcore/packet.h"

namespace fake_radio {
namespace {

using meshcore::Bytes;

Bytes hex(const std::string& text) { return meshcore::from_hex(text).value(); }
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RadioTest : public ::testing::Test {
protected:
    RadioTest()
        : radio(Identity::from_seed_text("test"), {"K1ABC", 1, 4124}, [this] { return now; }) {
        radio.on_transmit = [this](Bytes packet) { sent.push_back(std::move(packet)); };
        radio.on_push = [this](Bytes frame) { pushes.push_back(std::move(frame)); };
    }

    // Expects exactly one frame per command. When there is none it returns empty bytes, so later
    // checks fail instead of reading past the end.
    Bytes reply(const Bytes& command) {
        auto out = radio.handle(command);
        EXPECT_EQ(out.frames.size(), 1u) << meshcore::to_hex(command);
        return out.frames.empty() ? Bytes{} : out.frames[0];
    }

    std::uint32_t now = 1700000000;
    Radio radio;
    std::vector<Bytes> sent;
    std::vector<Bytes> pushes;
};

TEST_F(RadioTest, BadCommandsGetTheFirmwareErrorCodes) {
    struct Case {
        const char* what;
        std::string command;
        std::uint8_t code;
    };
    // Errors come as 0x01 and a code. Code 1 marks a malformed or short command, 2 a channel slot
    // that is empty or past slot 39 (0x28 is 40), and 6 a clock set backwards. A set-channel body
    // must be 48 bytes, a 32-byte name and a 16-byte secret, so 64 and 40 are refused.
    const Case cases[] = {
        {"unknown code", "7f", 1},
        {"APP_START under 8 bytes", "01032020", 1},
        {"DEVICE_QUERY without a version", "16", 1},
        {"GET_CHANNEL without an index", "1f", 1},
        {"GET_CHANNEL past the last slot", "1f28", 2},
        {"SET_CHANNEL with a 32-byte secret", "2001" + std::string(64 * 2, '1'), 1},
        {"SET_CHANNEL too short", "2001" + std::string(40 * 2, '1'), 1},
        {"SET_CHANNEL past the last slot", "2028" + std::string(48 * 2, '1'), 2},
        {"channel text with txt_type 1",
         "030100"
         "00f15365"
         "4849",
         1},
        {"channel text too short",
         "030000"
         "00f1",
         1},
        {"channel text on an empty slot",
         "030005"
         "00f15365"
         "4849",
         2},
        {"channel text past the last slot",
         "030028"
         "00f15365"
         "4849",
         2},
        {"rename without a name", "08", 1},
        {"time going backwards",
         "06"
         "ff"
         "f05365",
         6},
        {"time without a value", "060000", 1},
        {"reboot without its word", "13726562", 1},
    };
    for (const Case& c : cases) {
        // No command in the table may put a packet on air.
        EXPECT_EQ(reply(hex(c.command)), (Bytes{0x01, c.code})) << c.what;
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(RadioTest, SessionStartDescribesTheNode) {
    Bytes self = reply(hex("01032020202020206d63636c69"));
    // 58 fixed bytes come first, the public key at 4 to 36, and then the 5-byte name K1ABC.
    ASSERT_EQ(self.size(), 58u + 5);
    EXPECT_EQ(self[0], 0x05);
    EXPECT_EQ(Bytes(self.begin() + 4, self.begin() + 36),
              Bytes(radio.identity().public_key().begin(), radio.identity().public_key().end()));
    EXPECT_EQ(Bytes(self.begin() + 48, self.begin() + 58), hex("95440d0090d003000b05"));
    EXPECT_EQ(Bytes(self.begin() + 58, self.end()), text_bytes("K1ABC"));

    Bytes info = reply(hex("1603"));
    ASSERT_EQ(info.size(), 82u);
    EXPECT_EQ(info[0], 0x0d);
    EXPECT_EQ(info[3], 40);  // channel slots
    EXPECT_EQ(info[81], 0);  // 1-byte path hashes
}

TEST_F(RadioTest, ChannelSlotsHoldPublicThenWhatIsSet) {
    // Slot 0's 32-byte name field ends with 26 zero bytes, and its 16-byte secret follows.
    EXPECT_EQ(reply(hex("1f00")),
              hex("1200"
                  "5075626c6963" +
                  std::string(26 * 2, '0') + "8b3387e9c5cdea6ac9e5edbaa115cd72"));
    // Slot 0x27, the 40th and last slot, is empty: its name and secret are all zero.
    EXPECT_EQ(reply(hex("1f27")), hex("1227" + std::string(48 * 2, '0')));

    // A 40-byte name is kept to 31 bytes; bytes after the NUL are not part of it.
    std::string name = std::string(40, 'N');
    // Only the first 32 N's fill the name field. The radio keeps 31 and stores a NUL as the 32nd
    // byte.
    Bytes set = cat(hex("2001"), text_bytes(name.substr(0, 32)));
    set = cat(set, hex("9cd8fcf22a47333b591d96a2b848b73f"));
    EXPECT_EQ(reply(set), Bytes{0x00});
    Bytes got = reply(hex("1f01"));
    EXPECT_EQ(std::string(got.begin() + 2, got.begin() + 34), std::string(31, 'N') + '\0');
    EXPECT_EQ(Bytes(got.begin() + 34, got.end()), hex("9cd8fcf22a47333b591d96a2b848b73f"));
    EXPECT_EQ(radio.channels().find(std::string(31, 'N')), 1u);
}

TEST_F(RadioTest, ChannelTextBecomesTheWorkedExamplePacket) {
    EXPECT_EQ(reply(hex("03000000f153654351204351204445204b31414243")), Bytes{0x00});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(meshcore::to_hex(sent[0]),
              "15001"
              "1cde5"
              "1879efd483c813e9874477ada4d569f550d36ff9417d0c75fd29125508cab1d2");
}

TEST_F(RadioTest, LongChannelTextIsCutTo160BytesWithTheNamePrefix) {
    // The 170 x's get the 7-byte "K1ABC: " prefix, and the whole text is cut to 160 bytes, leaving
    // 153 x's.
    Bytes command = cat(hex("03000000f15365"), text_bytes(std::string(170, 'x')));
    ASSERT_EQ(reply(command), Bytes{0x00});
    auto packet = meshcore::parse_packet(sent.at(0));
    ASSERT_TRUE(packet);
    auto message = meshcore::decrypt_group_text(meshcore::PUBLIC_CHANNEL_SECRET, packet->payload);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "K1ABC: " + std::string(160 - 7, 'x'));
}

TEST_F(RadioTest, RenameCutsTo31BytesAndCanBeRefused) {
    EXPECT_EQ(reply(cat({0x08}, text_bytes(std::string(40, 'W')))), Bytes{0x00});
    EXPECT_EQ(radio.name(), std::string(31, 'W'));

    // A nonzero refuse_rename is sent back as the error code, and the name stays as it was.
    radio.refuse_rename = 5;
    EXPECT_EQ(reply(cat({0x08}, text_bytes("N0NAME"))), (Bytes{0x01, 5}));
    EXPECT_EQ(radio.name(), std::string(31, 'W'));
}

TEST_F(RadioTest, DeviceTimeOnlyMovesForward) {
    // Times are little-endian: 00f15365 is 0x6553f100, which is 1700000000, the fixture's now.
    EXPECT_EQ(reply(hex("05")), hex("0900f15365"));
    EXPECT_EQ(reply(hex("0610f15365")), Bytes{0x00});  // 16 s ahead
    now += 4;
    // Device time keeps the offset it was given: now + 16, then 4 s later, reads as now + 20, or
    // 0x14.
    EXPECT_EQ(reply(hex("05")), hex("0914f15365"));
    // now + 19 lies behind the device's now + 20, so the radio refuses it with code 6.
    EXPECT_EQ(reply(hex("0613f15365")), (Bytes{0x01, 6}));
}

TEST_F(RadioTest, BatteryAndAdverts) {
    radio.set_battery(3700);
    // 3700 is 0x0e74, sent little-endian as 74 0e right after the reply code.
    EXPECT_EQ(reply(hex("14")), hex("0c740e"
                                    "0c000000"
                                    "00040000"));

    EXPECT_EQ(reply(hex("07")), Bytes{0x00});
    // With no argument the radio sends a zero-hop advert, and with argument 01 a flood advert.
    EXPECT_EQ(reply(hex("0701")), Bytes{0x00});
    ASSERT_EQ(sent.size(), 2u);
    auto zero_hop = meshcore::parse_packet(sent[0]);
    auto flood = meshcore::parse_packet(sent[1]);
    ASSERT_TRUE(zero_hop && flood);
    EXPECT_EQ(zero_hop->header, 0x12);  // ADVERT, DIRECT
    EXPECT_EQ(flood->header, 0x11);     // ADVERT, FLOOD
    // key, timestamp, signature, then flags (chat, has name) and the name
    ASSERT_EQ(flood->payload.size(), 32u + 4 + 64 + 1 + 5);
    // The flags byte sits at offset 32 + 4 + 64 = 100.
    EXPECT_EQ(flood->payload[100], 0x81);
    EXPECT_EQ(std::string(flood->payload.end() - 5, flood->payload.end()), "K1ABC");
}

TEST_F(RadioTest, HeardChannelTextIsLoggedEveryCopyAndQueuedOnce) {
    reply(hex("1603"));  // V3 message frames
    Bytes packet = group_text_packet(meshcore::PUBLIC_CHANNEL_SECRET, "W9XYZ", "hello", now, 1);
    // The first copy is heard direct. The second is the same packet relayed through a1, with the
    // path length byte set to 1 and a1 inserted after it.
    radio.hear({packet, 7.25, -87});
    Bytes relayed = packet;
    relayed[1] = 0x01;
    relayed.insert(relayed.begin() + 2, 0xa1);
    radio.hear({relayed, -12.5, -110});

    ASSERT_EQ(pushes.size(), 3u);
    // Each 0x88 log push carries SNR × 4 and RSSI as signed bytes before the packet. 7.25 gives
    // 0x1d and -87 gives 0xa9; -12.5 gives 0xce and -110 gives 0x92.
    EXPECT_EQ(pushes[0], cat(hex("881da9"), packet));
    // A single 0x83 follows the first copy. The relayed copy holds the same message and is only
    // logged.
    EXPECT_EQ(pushes[1], Bytes{0x83});
    EXPECT_EQ(pushes[2], cat(hex("88ce92"), relayed));

    Bytes message = reply(hex("0a"));
    // The V3 frame repeats the SNR byte of the copy that was queued. The text is the sender, a
    // colon and the message.
    EXPECT_EQ(message, cat(hex("111d00000000"
                               "00"
                               "00f15365"),
                           text_bytes("W9XYZ: hello")));
    // An empty queue answers with the bare 0x0a.
    EXPECT_EQ(reply(hex("0a")), Bytes{0x0a});
}

TEST_F(RadioTest, OwnEchoAndForeignChannelsAreLoggedButNotQueued) {
    reply(hex("03000000f153654351204351204445204b31414243"));
    Bytes echo = sent.at(0);
    echo[1] = 0x01;
    echo.insert(echo.begin() + 2, 0xa1);
    // The radio's own packet coming back through a repeater is logged but not queued.
    radio.hear({echo, 5, -90});
    // A hashtag channel that no slot holds cannot be decrypted, so it is only logged.
    radio.hear(
        {group_text_packet(meshcore::hashtag_secret("#other"), "W9XYZ", "hi", now, 1), 5, -90});

    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0][0], 0x88);
    EXPECT_EQ(pushes[1][0], 0x88);
    EXPECT_EQ(reply(hex("0a")), Bytes{0x0a});
}

TEST_F(RadioTest, OldAppsGetVersion2FramesAndTheQueueKeepsTheNewest) {
    for (int i = 0; i < 20; ++i) {
        radio.hear({group_text_packet(meshcore::PUBLIC_CHANNEL_SECRET, "W9XYZ",
                                      "msg " + std::to_string(i), now, 1),
                    0, -80});
    }
    // The oldest message left is msg 4 of 20, so 4 were dropped. The loop below drains the rest,
    // which passes only if MESSAGE_QUEUE_SIZE is 16.
    Bytes oldest = reply(hex("0a"));
    EXPECT_EQ(oldest, cat(hex("08"
                              "00"
                              "00"
                              "00"
                              "00f15365"),
                          text_bytes("W9XYZ: msg 4")));
    for (std::size_t i = 1; i < Radio::MESSAGE_QUEUE_SIZE; ++i) reply(hex("0a"));
    EXPECT_EQ(reply(hex("0a")), Bytes{0x0a});
}

// The log push adds 3 bytes to the packet. The 174-byte packet is not pushed and the 173-byte one
// is, which gives a 176-byte frame.
TEST_F(RadioTest, OversizePacketsAreNotPushed) {
    Bytes big(174, 0x3c);
    big[0] = 0x3d;  // a type the radio cannot read
    big[1] = 0;
    radio.hear({big, 0, -80});
    big.pop_back();
    radio.hear({big, 0, -80});
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].size(), 176u);
}

TEST_F(RadioTest, RebootDropsTheLinkWithoutAReply) {
    auto out = radio.handle(cat({0x13}, text_bytes("reboot")));
    EXPECT_TRUE(out.reboot);
    EXPECT_TRUE(out.frames.empty());
}

}  // namespace
}  // namespace fake_radio
