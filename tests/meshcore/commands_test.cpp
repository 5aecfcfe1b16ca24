/*
 * Checks the bytes each command builder produces against expected hex. It also checks that the
 * text and name builders shorten oversize strings without splitting a UTF-8 character.
 */
#include "meshcore/commands.h"

#include <gtest/gtest.h>

#include "codec_vectors.h"
#include "meshcore/frame.h"

namespace meshcore {
namespace {

using vectors::hex;

TEST(Commands, FramesAsTheRadioExpectsThem) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* expected;
    };
    // Expected frames are written as hex. Channel slot 39 appears as 0x27, and the timestamp
    // 1700000000 appears little-endian as 00f15365 in the text command.
    const Case cases[] = {
        {"app start", app_start_command("mccli"),
         "0103202020202020"
         "6d63636c69"},
        {"device query", device_query_command(), "1603"},
        {"channel slot", get_channel_command(39), "1f27"},
        {"worked example text", send_channel_text_command(0, 1700000000, "CQ CQ DE K1ABC"),
         "03000000f153654351204351204445204b31414243"},
        {"battery", battery_command(), "14"},
        {"rename", set_name_command("W1AW"), "0857314157"},
        {"zero-hop advert", self_advert_command(false), "0700"},
        {"flood advert", self_advert_command(true), "0701"},
        {"next queued message", sync_next_message_command(), "0a"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame, hex(c.expected)) << c.name;
}

TEST(Commands, LongTextsAreCutAtACharacterBoundary) {
    const std::string tree = "\xF0\x9F\x8C\xB2";
    // 7 header bytes leave 169 for text: 167 letters and a 4-byte character do not fit.
    Bytes frame = send_channel_text_command(1, 0, std::string(167, 'E') + tree);
    EXPECT_EQ(frame.size(), 7u + 167u);
    EXPECT_NO_THROW(encode_frame(APP_TO_RADIO, frame));

    Bytes name = set_name_command(std::string(30, 'N') + "\xC3\xA9");  // 32 bytes
    // The name limit falls inside the two-byte character, so the whole character is dropped and
    // only the 30 letters follow the 0x08 code.
    Bytes expected{0x08};
    expected.insert(expected.end(), 30, 'N');
    EXPECT_EQ(name, expected);
}

}  // namespace
}  // namespace meshcore
