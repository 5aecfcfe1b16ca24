// Bluetooth LE framing without a radio stack: notifications as the stack hands them over,
// writes in the order and pace the radio takes them, and which advertiser is the radio.

#include "meshcore_client/ble_frames.h"

#include <gtest/gtest.h>

#include "meshcore/frame.h"
#include "meshcore_client/ble_target.h"

namespace meshcore {
namespace {

Bytes filled(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(BleFrames, EachNotificationIsOneWholeFrame) {
    // A short reply, a frame that starts like a serial header, and the longest frame.
    for (const Bytes& value :
         {Bytes{0x00}, Bytes{'>', 0x02, 0x00, 0x05}, filled(MAX_FRAME_SIZE, 0x0c)}) {
        const auto frame = frame_from_notification(value);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, value);
    }
}

TEST(BleFrames, NotificationsNoRadioSendsAreDropped) {
    EXPECT_FALSE(frame_from_notification(Bytes{}));
    EXPECT_FALSE(frame_from_notification(filled(MAX_FRAME_SIZE + 1, 0)));
}

TEST(BleFrames, NotificationsInARowStayApart) {
    // Two pushes back to back must not merge the way they could in a byte stream.
    const Bytes first = {0x88, 0x01, 0x02}, second = filled(150, 0x20);
    std::vector<Bytes> frames;
    for (const Bytes& value : {first, second}) frames.push_back(*frame_from_notification(value));
    EXPECT_EQ(frames, (std::vector<Bytes>{first, second}));
}

TEST(BleWriteQueue, WritesOneAtATimeInOrder) {
    BleWriteQueue queue;
    const Bytes a = {0x01, 0x03}, b = filled(MAX_FRAME_SIZE, 0x40), c = {0x16};
    EXPECT_EQ(queue.push(a), a);  // nothing under way: written at once
    EXPECT_TRUE(queue.writing());
    EXPECT_FALSE(queue.push(b));  // waits for the radio's confirmation
    EXPECT_FALSE(queue.push(c));
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_EQ(queue.written(), b);  // the long frame goes whole, as one write
    EXPECT_EQ(queue.written(), c);
    EXPECT_FALSE(queue.written());
    EXPECT_FALSE(queue.writing());
    EXPECT_EQ(queue.push(a), a);  // idle again: the next frame leaves at once
}

TEST(BleTarget, PicksTheWantedRadio) {
    const BleDevice radio{.address = "C8:2E:18:0A:11:F2", .id = "", .name = "MeshCore-Base Camp"};
    const BleDevice uart_only{
        .address = "D1:00:00:00:00:01", .id = "", .name = "", .offers_uart = true};
    const BleDevice mac_radio{
        .address = "", .id = "4f3c0a9e-1b2d-4c5e-8f60-7a8b9c0d1e2f", .name = "MeshCore-Finish"};
    const BleDevice headset{.address = "00:11:22:33:44:55", .id = "", .name = "Headset"};
    struct Case {
        std::optional<std::string> address;
        const BleDevice& device;
        bool wanted;
    };
    const Case cases[] = {
        {std::nullopt, radio, true},
        {std::string(), radio, true},
        {std::nullopt, uart_only, true},
        {std::nullopt, headset, false},
        {"c8:2e:18:0a:11:f2", radio, true},  // a full address, any case
        {"C8:2E:18:0A:11:F3", radio, false},
        {"C8:2E:18", radio, false},  // with ':' it is an address, not a part of one
        {"base camp", radio, true},  // without ':' a part of the name
        {"Summit", radio, false},
        {"Headset", headset, true},
        {"4F3C0A9E-1B2D-4C5E-8F60-7A8B9C0D1E2F", mac_radio, true},  // macOS shows no address
        {"4f3c0a9e", mac_radio, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_wanted_radio(c.address, c.device), c.wanted)
            << c.address.value_or("(none)") << " / " << c.device.name;
    }
}

}  // namespace
}  // namespace meshcore
