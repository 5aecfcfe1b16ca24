// The client against the fake-radio program over a socat pty pair, as over a USB serial port.

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "meshcore_client/serial_link.h"

namespace meshcore::testing {
namespace {

// Each test gets a fresh loop and pty pair. The fake radio opens the radio end, and the client
// opens the app end as if it were a USB serial device.
struct ClientOverSerial : ::testing::Test {
    Loop loop;
    PtyPair ptys;

    std::shared_ptr<Client> open(OpenOptions options = test_options()) {
        // Blocks on the loop until the session is open, or rethrows the OpenError.
        return loop.run(Client::open_serial(ptys.app_end(), 115200, options));
    }
};

TEST_F(ClientOverSerial, SessionAndCommandsOnAPty) {
    FakeRadioProcess radio({"--name", "K1ABC", "--battery", "4001"}, ptys.radio_end());
    auto client = open();
    EXPECT_EQ(*client->self_info().get<std::string>("name"), "K1ABC");
    EXPECT_FALSE(client->device_info().empty());
    Event slot = loop.run(client->get_channel(0));
    EXPECT_EQ(*slot.payload.get<std::string>("channel_name"), "Public");
    Event battery = loop.run(client->get_battery());
    EXPECT_EQ(*battery.payload.get<std::int64_t>("level"), 4001);
}

// The radio adds junk bytes between frames and splits frames across writes. The session and three
// replies in a row show that the client still finds each frame.
TEST_F(ClientOverSerial, JunkAndSplitFramesOnTheLine) {
    FakeRadioProcess radio({"--name", "K1ABC", "--fault", "junk", "--fault", "split"},
                           ptys.radio_end());
    auto client = open();
    EXPECT_EQ(*client->self_info().get<std::string>("name"), "K1ABC");
    for (std::uint8_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(loop.run(client->get_channel(slot)).kind, EventKind::CHANNEL_INFO);
    }
}

// The radio ignores the first APP_START.
TEST_F(ClientOverSerial, UnansweredAppStartIsTriedOnceMore) {
    // The first APP_START goes unanswered, as on a board whose DTR setting is wrong.
    FakeRadioProcess radio({"--name", "K1ABC", "--fault", "drop=1"}, ptys.radio_end());
    OpenOptions options = test_options();
    // The shorter reply time-out keeps the wait for the retry short.
    options.reply_timeout = 500ms;
    auto start = std::chrono::steady_clock::now();
    auto client = open(options);
    // The open can only take at least about 500 ms if the client waited out the first, unanswered
    // APP_START before sending it again. The 450 ms bound leaves slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms) << "the first try was answered";
    EXPECT_EQ(*client->self_info().get<std::string>("name"), "K1ABC");
}

TEST_F(ClientOverSerial, PulledCableGivesSerialDisconnect) {
    FakeRadioProcess radio({"--name", "K1ABC"}, ptys.radio_end());
    auto client = open();
    EventLog log;
    log.attach(*client);
    // Closing the pty stands in for the cable being pulled, with no orderly close from the radio.
    ptys.cut();
    ASSERT_TRUE(loop.run_until([&] { return log.count(EventKind::DISCONNECTED) > 0; }, 10s));
    // Keeps running after the first DISCONNECTED event, so that a second report of the same loss
    // would be counted.
    loop.run_for(200ms);
    ASSERT_EQ(log.count(EventKind::DISCONNECTED), 1u);
    EXPECT_EQ(*log.payloads(EventKind::DISCONNECTED)[0].get<std::string>("reason"),
              "serial_disconnect");
}

TEST_F(ClientOverSerial, MissingPortIsAnOpenError) {
    // A device path that does not exist makes the open throw rather than return a client.
    EXPECT_THROW(loop.run(Client::open_serial(ptys.app_end() + "-missing", 115200, test_options())),
                 OpenError);
}

// initial_serial_lines chooses the two line states from the board's USB vendor. The USB-to-UART
// bridge vendors listed get both false. The native-USB vendors and an unknown vendor get the first
// one set.
TEST(SerialLines, FollowTheBoardsUsbVendor) {
    struct Case {
        std::optional<std::uint16_t> vendor;
        SerialLines lines;
    };
    const Case cases[] = {
        {0x10C4, {false, false}},  // CP210x
        {0x1A86, {false, false}},  // CH340 / CH9102
        {0x0403, {false, false}},  // FTDI
        {0x239A, {true, false}},   // nRF52 native USB
        {0x303A, {true, false}},   // ESP32-S3 USB-JTAG
        {std::nullopt, {true, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(initial_serial_lines(c.vendor), c.lines);
    // A path that is not a USB serial device has no vendor, so it falls into the unknown-vendor
    // case.
    EXPECT_EQ(usb_vendor_id("/dev/null"), std::nullopt);
}

}  // namespace
}  // namespace meshcore::testing
