/*
 * Decodes radio frames into an event kind and a payload record, and compares each payload by its
 * repr text. That text lists only the fields the frame is long enough to hold. Further tests read
 * the device-info fields after the firmware version, and check which channel-info answers
 * known_channel accepts.
 */
#include "meshcore/events.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"

namespace meshcore {
namespace {

using vectors::hex;

TEST(DecodeEvent, ReplyAndPushLayouts) {
    struct Case {
        const char* frame;
        EventKind kind;
        const char* payload;
    };
    // Numbers are little-endian: battery bytes 1c 10 give level 4124, and timestamp bytes 00 f1 53
    // 65 give 1700000000. Error code 2 gains a code_string, while code 9 keeps only its number.
    const Case cases[] = {
        {"00", EventKind::OK, "{}"},
        {"0007000000", EventKind::OK, "{'value': 7}"},
        {"01", EventKind::ERROR, "{}"},
        {"0102", EventKind::ERROR, "{'error_code': 2, 'code_string': 'ERR_CODE_NOT_FOUND'}"},
        {"0109", EventKind::ERROR, "{'error_code': 9}"},
        {"0c1c100c00000000040000", EventKind::BATTERY,
         "{'level': 4124, 'used_kb': 12, 'total_kb': 1024}"},
        {"0c1c10", EventKind::BATTERY, "{'level': 4124}"},
        {"0900f15365", EventKind::CURRENT_TIME, "{'time': 1700000000}"},
        {"0a", EventKind::NO_MORE_MSGS, "{}"},
        {"83", EventKind::MESSAGES_WAITING, "{}"},
        {"820102030405000000", EventKind::ACK, "{'code': '01020304', 'trip_time': 5}"},
        {"0d02", EventKind::DEVICE_INFO, "{'fw ver': 2}"},
        {"12", EventKind::CHANNEL_INFO, "{}"},  // too short: no fields, still an answer
        // queued messages (SYNC_NEXT_MESSAGE), V3 with SNR and the older layout
        {"1126000000010000f153654b313a206869", EventKind::CHANNEL_MSG_RECV,
         "{'snr': 9.5, 'channel_idx': 0, 'path_len': 1, 'txt_type': 0, "
         "'sender_timestamp': 1700000000, 'text': 'K1: hi'}"},
        {"0802ff0000f153656869", EventKind::CHANNEL_MSG_RECV,
         "{'channel_idx': 2, 'path_len': 255, 'txt_type': 0, 'sender_timestamp': 1700000000, "
         "'text': 'hi'}"},
        {"0802", EventKind::CHANNEL_MSG_RECV, "{'channel_idx': 2}"},
        {"100a0000010203040506000000f15365796f", EventKind::CONTACT_MSG_RECV,
         "{'snr': 2.5, 'pubkey_prefix': '010203040506', 'path_len': 0, 'txt_type': 0, "
         "'sender_timestamp': 1700000000, 'text': 'yo'}"},
    };
    // In the received-message cases the SNR byte is divided by four: 0x26 (38) gives 9.5 and 0x0a
    // (10) gives 2.5. In the older layout a path byte of 0xff reads as 255.
    for (const auto& c : cases) {
        auto event = decode_event(hex(c.frame), {});
        ASSERT_TRUE(event) << c.frame;
        EXPECT_EQ(event->kind, c.kind) << c.frame;
        EXPECT_EQ(repr(event->payload), c.payload) << c.frame;
    }
    // An empty frame and an unknown code 0x99 both decode to nothing, not to an empty event.
    EXPECT_FALSE(decode_event(Bytes{}, {}));
    EXPECT_FALSE(decode_event(hex("99"), {}));
}

TEST(DecodeEvent, DeviceInfoFieldsFollowTheFirmwareVersion) {
    // After the 0x0d code come firmware version 10, then a byte 0x14 (20) that the expected
    // payload shows as 40 contacts. Then come 40 channels and a four-byte BLE PIN of zero.
    Bytes frame =
        hex("0d0a1428"
            "00000000");
    // Appends a text field padded with zero bytes to its fixed width. The expected payload shows
    // each field without its padding.
    auto text = [&](const std::string& s, std::size_t size) {
        Bytes field(s.begin(), s.end());
        field.resize(size, 0);
        frame.insert(frame.end(), field.begin(), field.end());
    };
    text("14 Aug 2026", 12);
    text("Heltec V3", 40);
    text("v1.17.1", 20);
    frame.push_back(1);  // repeat
    frame.push_back(2);  // path hash mode
    EXPECT_EQ(repr(decode_event(frame, {})->payload),
              "{'fw ver': 10, 'max_contacts': 40, 'max_channels': 40, 'ble_pin': 0, "
              "'fw_build': '14 Aug 2026', 'model': 'Heltec V3', 'ver': 'v1.17.1', "
              "'repeat': True, 'path_hash_mode': 2}");
}

TEST(KnownChannel, EmptySlotsAreNotLearned) {
    // Pads the channel-info frame (code, slot 5, name) to 34 bytes so that the 16-byte secret
    // follows at a fixed offset.
    Bytes info = hex("1205 4357");
    info.resize(34, 0);
    Bytes secret(16, 0);
    // Copied, so that info stays without a secret for the second half of the test.
    Bytes with_zero_secret = info;
    with_zero_secret.insert(with_zero_secret.end(), secret.begin(), secret.end());
    EXPECT_FALSE(known_channel(decode_event(with_zero_secret, {})->payload));

    // With every secret byte zero the slot counts as empty. One nonzero byte is enough for the
    // channel to be learned.
    secret[0] = 1;
    info.insert(info.end(), secret.begin(), secret.end());
    auto channel = known_channel(decode_event(info, {})->payload);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->index, 5);
    EXPECT_EQ(channel->name, "CW");
}

}  // namespace
}  // namespace meshcore
