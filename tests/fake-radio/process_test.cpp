// The fake-radio program as users and other tests start it, and the radio on a socat pty.

#include <gtest/gtest.h>

#include <thread>

#include "child_process.h"
#include "fake-radio/fake_radio.h"
#include "listening_process.h"
#include "meshcore/hex.h"
#include "pty_pair.h"
#include "raw_client.h"
#include "scratch_dir.h"

namespace fake_radio {
namespace {

using meshcore::Bytes;
using test_support::ChildProcess;
using testing::RawClient;
using namespace std::chrono_literals;

// Converts hex test vectors to bytes, throwing when a string is not valid hex.
Bytes hex(const std::string& text) { return meshcore::from_hex(text).value(); }
// Returns the bytes from the given offset to the end as a string. The replies put their text field
// there.
std::string text_of(const Bytes& bytes, std::size_t from) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()};
}

// These are raw command frames as a client sends them. CQ is the same channel text command that
// radio_test turns into its worked example packet.
const Bytes APP_START = hex("01032020202020206d63636c69");
const Bytes CQ = hex("03000000f153654351204351204445204b31414243");

// The first line of output names the port.
std::uint16_t port_of(ChildProcess& radio) {
    return static_cast<std::uint16_t>(test_support::wait_until_listening(radio).port);
}

TEST(ProgramTest, TwoProgramsOnOneMeshFileTalk) {
    ScratchDir dir;
    std::string mesh = (dir / "mesh").string();
    // Port 0 leaves the program to pick a port, and port_of reads the chosen one from its output.
    // Both programs are given the same mesh file.
    ChildProcess a({FAKE_RADIO_BIN, "--tcp", "0", "--name", "K1ABC", "--mesh", mesh});
    ChildProcess b({FAKE_RADIO_BIN, "--tcp", "0", "--name", "W2XYZ", "--mesh", mesh});
    std::uint16_t port_a = port_of(a);
    std::uint16_t port_b = port_of(b);
    ASSERT_TRUE(port_a && port_b);
    RawClient app_a = RawClient::tcp(port_a);
    RawClient app_b = RawClient::tcp(port_b);
    // In the self-info reply the node name starts at byte 58 and runs to the end.
    EXPECT_EQ(text_of(app_b.command(APP_START).value(), 58), "W2XYZ");

    EXPECT_EQ(app_a.command(CQ), hex("00"));
    // Push 0x83 announces a queued channel message. The 0x0a command then takes it, and with no
    // device query sent first, the text starts at byte 8.
    ASSERT_TRUE(app_b.next_push(0x83, 10s));
    EXPECT_EQ(text_of(app_b.command(hex("0a")).value(), 8), "K1ABC: CQ CQ DE K1ABC");
    EXPECT_TRUE(app_a.next_push(0x88));  // own echo

    // A station scripted on one program's standard input is heard on both.
    a.write_line("say W9ABC Public hello from the script");
    ASSERT_TRUE(app_a.next_push(0x83, 10s));
    ASSERT_TRUE(app_b.next_push(0x83, 10s));
    EXPECT_EQ(text_of(app_b.command(hex("0a")).value(), 8), "W9ABC: hello from the script");

    a.write_line("fault mute");
    // The pause gives the program time to read the fault line from standard input. After it, a
    // battery query (0x14) gets no reply within 500 ms.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(app_a.command(hex("14"), 500ms));
}

TEST(ProgramTest, HelpShowsTwoRadiosOnOneMesh) {
    ChildProcess help({FAKE_RADIO_BIN, "--help"});
    EXPECT_TRUE(help.wait_for_line("Two radios on one mesh", 10s));
    EXPECT_TRUE(help.wait_for_line("  fake-radio --tcp 5002 --name W2XYZ --mesh", 10s));
}

TEST(SerialTest, RadioOnASocatPtyAnswersAndSurvivesTheAppClosing) {
    test_support::PtyPair ptys;
    const std::string app_end = ptys.app_end();

    Options options;
    options.radio.name = "K1ABC";
    options.serial_path = ptys.radio_end();
    // The empty log callback discards the radio's log lines in the test output.
    options.log = [](const std::string&) {};
    FakeRadio radio(options);
    {
        RawClient app = RawClient::serial(app_end);
        EXPECT_EQ(text_of(app.command(APP_START).value(), 58), "K1ABC");
        EXPECT_EQ(app.command(CQ), hex("00"));
        EXPECT_TRUE(app.next_push(0x88));
    }
    RawClient again = RawClient::serial(app_end);
    EXPECT_EQ(again.command(hex("14")), hex("0c1c100c00000000040000"));
    radio.say("W9ABC", "Public", "on the serial side");
    EXPECT_TRUE(again.next_push(0x83));
}

}  // namespace
}  // namespace fake_radio
