// The whole radio in-process, spoken to with raw frames over TCP: session, commands,
// pushes from the mesh, the newest-client rule and every fault mode.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "fake-radio/fake_radio.h"
#include "meshcore/hex.h"
#include "meshcore/packet.h"
#include "raw_client.h"

namespace fake_radio {
namespace {

using meshcore::Bytes;
using testing::RawClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// value() throws if the hex is malformed, so a bad constant fails the test instead of sending
// wrong bytes.
Bytes hex(const std::string& text) { return meshcore::from_hex(text).value(); }
// from must not exceed bytes.size().
std::string text_of(const Bytes& bytes, std::size_t from) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()};
}

const Bytes APP_START = hex("01032020202020206d63636c69");
const Bytes BATTERY = hex("14");
// "CQ CQ DE K1ABC" on slot 0 at 1700000000
const Bytes CQ = hex("03000000f153654351204351204445204b31414243");

// Port 0 lets the system pick a free port, which the test reads back through tcp_port(). The no-op
// log keeps test output quiet.
Options radio_options(const std::string& name, std::shared_ptr<Mesh> mesh = nullptr) {
    Options options;
    options.radio.name = name;
    options.tcp_port = 0;
    options.mesh = std::move(mesh);
    options.log = [](const std::string&) {};
    return options;
}

TEST(LinkTest, SessionAndCommandsOverTcp) {
    FakeRadio radio(radio_options("K1ABC"));
    ASSERT_NE(radio.tcp_port(), 0);
    RawClient app = RawClient::tcp(radio.tcp_port());

    // The reply to the start command begins with 0x05 and carries the node name from offset 58.
    auto self = app.command(APP_START);
    ASSERT_TRUE(self);
    EXPECT_EQ((*self)[0], 0x05);
    EXPECT_EQ(text_of(*self, 58), "K1ABC");
    EXPECT_EQ(app.command(hex("1603")).value().size(), 82u);
    EXPECT_EQ(text_of(app.command(hex("1f00")).value(), 2).substr(0, 6), "Public");
    EXPECT_EQ(app.command(hex("1f28")), hex("0102"));
    EXPECT_EQ(app.command(BATTERY), hex("0c1c100c00000000040000"));
    EXPECT_EQ(app.command(hex("08")), hex("0101"));

    // The bare 08 command carries no name and gets the two-byte 0101 reply. Appending the name
    // bytes makes it succeed and changes node_name().
    Bytes rename = hex("08");
    for (char c : std::string("W2XYZ")) rename.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(app.command(rename), hex("00"));
    EXPECT_EQ(radio.node_name(), "W2XYZ");
    EXPECT_EQ(app.command(hex("07")), hex("00"));
}

TEST(LinkTest, OwnChannelMessageComesBackThroughTheRepeaterOnly) {
    FakeRadio radio(radio_options("K1ABC"));
    RawClient app = RawClient::tcp(radio.tcp_port());
    EXPECT_EQ(app.command(CQ), hex("00"));
    // The radio's own channel message comes back once, through the repeater.
    auto echo = app.next_push(0x88);
    ASSERT_TRUE(echo);
    // SNR 6.25 dB, RSSI -91, then the packet with repeater a1 in its path
    EXPECT_EQ(meshcore::to_hex(*echo),
              "8819a5"
              "1501a1"
              "11cde5"
              "1879efd483c813e9874477ada4d569f550d36ff9417d0c75fd29125508cab1d2");
    // The 400 ms wait confirms that neither a direct copy nor a queued message follows the echo.
    EXPECT_FALSE(app.next_frame(400ms));  // no straight copy, nothing queued
}

TEST(LinkTest, StationMessagesArriveAsLogCopiesAndOneQueuedMessage) {
    Options options = radio_options("K1ABC");
    options.channels.push_back({3, Channel{"CW", meshcore::hashtag_secret("CW")}});
    // With 3-byte path hashes, the relayed packet's path must read a1b2c3.
    options.radio.path_hash_size = 3;
    FakeRadio radio(options);
    RawClient app = RawClient::tcp(radio.tcp_port());
    app.command(hex("1603"));

    // say returns nullopt on success and an error otherwise.
    EXPECT_EQ(radio.say("W9XYZ", "CW", "hello"), std::nullopt);
    // The pushes come in this order: the straight copy, the 0x83 notice that a message waits, then
    // the relayed copy.
    auto straight = app.next_push(0x88);
    auto waiting = app.next_push(0x83);
    auto relayed = app.next_push(0x88);
    ASSERT_TRUE(straight && waiting && relayed);
    // The first 3 bytes of the push, the code, SNR and RSSI, come before the packet itself.
    auto packet = meshcore::parse_packet(std::span(*relayed).subspan(3));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->hash_size, 3);
    EXPECT_EQ(meshcore::to_hex(packet->path), "a1b2c3");

    auto message = app.command(hex("0a"));
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)[0], 0x11);
    EXPECT_EQ((*message)[4], 3);     // slot
    EXPECT_EQ((*message)[5], 0x80);  // path_len byte of the straight copy: no hops, 3-byte hashes
    EXPECT_EQ(text_of(*message, 11), "W9XYZ: hello");
    // A second fetch gets only the one-byte reply, so just one message was queued despite the two
    // log copies.
    EXPECT_EQ(app.command(hex("0a")), hex("0a"));

    // An unknown channel name and slot 7, which has no channel, are both refused with an error.
    EXPECT_NE(radio.say("W9XYZ", "nosuch", "hello"), std::nullopt);
    EXPECT_NE(radio.say("W9XYZ", "7", "hello"), std::nullopt);  // empty slot
}

TEST(LinkTest, TwoRadiosOnOneMeshHearEachOther) {
    // Both radios share one Mesh, so a packet sent by one is heard by the other.
    auto mesh = std::make_shared<Mesh>();
    FakeRadio a(radio_options("K1ABC", mesh));
    FakeRadio b(radio_options("W2XYZ", mesh));
    RawClient app_a = RawClient::tcp(a.tcp_port());
    RawClient app_b = RawClient::tcp(b.tcp_port());

    EXPECT_EQ(app_a.command(CQ), hex("00"));
    auto first = app_b.next_push(0x88);
    auto second = app_b.next_push(0x88);
    ASSERT_TRUE(first && second);
    // Byte 4 is the path length of each copy.
    EXPECT_EQ((*first)[4], 0x00);   // straight: no hops
    EXPECT_EQ((*second)[4], 0x01);  // through the repeater
    EXPECT_TRUE(app_b.next_push(0x83));
    auto message = app_b.command(hex("0a"));
    ASSERT_TRUE(message);
    EXPECT_EQ(text_of(*message, 8), "K1ABC: CQ CQ DE K1ABC");
    // The sender still hears its own echo through the repeater.
    EXPECT_TRUE(app_a.next_push(0x88));  // its own echo
}

TEST(LinkTest, TheNewestClientWins) {
    FakeRadio radio(radio_options("K1ABC"));
    RawClient first = RawClient::tcp(radio.tcp_port());
    ASSERT_TRUE(first.command(BATTERY));
    RawClient second = RawClient::tcp(radio.tcp_port());
    // Connecting a second client closes the first within 5 s, and the second is then served.
    EXPECT_TRUE(first.closed_within(5s));
    EXPECT_TRUE(second.command(BATTERY));

    // close_link drops the current client, but the listener keeps accepting new ones.
    radio.close_link();
    EXPECT_TRUE(second.closed_within(5s));
    RawClient third = RawClient::tcp(radio.tcp_port());
    EXPECT_TRUE(third.command(BATTERY));
}

class FaultTest : public ::testing::Test {
protected:
    // The radio is initialised before the client because members are built in declaration order,
    // and the client needs the radio's port.
    FaultTest() : radio(radio_options("K1ABC")), app(RawClient::tcp(radio.tcp_port())) {}

    // ASSERT_EQ inside this void helper returns only from the helper, not from the test that calls
    // it.
    void fault(const std::string& spec) { ASSERT_EQ(radio.run("fault " + spec), std::nullopt); }

    FakeRadio radio;
    RawClient app;
};

TEST_F(FaultTest, DroppedRepliesThenAnswersAgain) {
    fault("drop=2");
    // Each dropped command times out after 300 ms, and the third command is answered again.
    EXPECT_FALSE(app.command(BATTERY, 300ms));
    EXPECT_FALSE(app.command(BATTERY, 300ms));
    EXPECT_TRUE(app.command(BATTERY));
}

TEST_F(FaultTest, LateRepliesLetPushesComeFirst) {
    fault("delay=600");
    auto start = Clock::now();
    // The command is sent without waiting for its reply, so the 600 ms delay lets the echo push
    // arrive first.
    app.send(CQ);
    auto echo = app.next_push(0x88);
    ASSERT_TRUE(echo);
    // untaken() being empty shows that no reply was buffered ahead of the echo.
    EXPECT_TRUE(app.untaken().empty());  // the echo came before the reply
    EXPECT_EQ(app.next_reply(), hex("00"));
    EXPECT_GE(Clock::now() - start, 600ms);
}

TEST_F(FaultTest, InterleavedPushesComeBetweenCommandAndReply) {
    fault("interleave");
    app.send(hex("14"));
    auto first = app.next_frame();
    auto second = app.next_frame();
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)[0], 0x88);
    // The SNR byte is read as signed quarter-dB: 0xeb is -21, and -21/4 = -5.25, just as 0x19 = 25
    // gave 6.25 in the echo.
    EXPECT_EQ((*first)[1], 0xeb);  // -5.25 dB
    EXPECT_EQ((*second)[0], 0x0c);
    // The interleaved push is not one this radio can read, so no 0x83 message notice follows it.
    EXPECT_FALSE(app.next_push(0x83, 300ms));  // nothing this radio can read
}

TEST_F(FaultTest, MutedRadioAnswersNothingUntilUnmuted) {
    fault("mute");
    EXPECT_FALSE(app.command(APP_START, 400ms));
    fault("mute=off");
    EXPECT_TRUE(app.command(APP_START));
}

TEST_F(FaultTest, RefusedRenameKeepsTheName) {
    fault("refuse-rename=5");
    // The refusal reply carries the configured 5 in its second byte, and the name stays unchanged.
    EXPECT_EQ(app.command(hex("084e304e414d45")), hex("0105"));
    EXPECT_EQ(radio.node_name(), "K1ABC");
}

TEST_F(FaultTest, CloseAfterDropsTheLinkOnThatCommand) {
    // With close-after=2, the first command is answered and the second closes the link without
    // sending any reply.
    fault("close-after=2");
    EXPECT_TRUE(app.command(BATTERY));
    app.send(BATTERY);
    EXPECT_TRUE(app.closed_within(5s));
    EXPECT_TRUE(app.untaken().empty());
}

TEST_F(FaultTest, JunkBeforeFramesIsSkippedByAResyncingReader) {
    fault("junk");
    EXPECT_EQ(app.command(BATTERY), hex("0c1c100c00000000040000"));
    EXPECT_EQ(app.command(BATTERY), hex("0c1c100c00000000040000"));
    // More than 20 junk bytes in total were skipped ahead of the two replies.
    EXPECT_GT(app.junk_skipped(), 20u);
}

TEST_F(FaultTest, SplitFramesArriveInPieces) {
    fault("split");
    auto self = app.command(APP_START);
    ASSERT_TRUE(self);
    // A whole frame is 63 bytes plus the 3-byte header, 66. Every read is smaller than that, and
    // there are at least two reads.
    EXPECT_EQ(self->size(), 63u);
    EXPECT_GE(app.read_sizes().size(), 2u);
    for (std::size_t size : app.read_sizes()) EXPECT_LT(size, 66u);
}

TEST_F(FaultTest, MergedFramesArriveInOneRead) {
    fault("merge");
    app.send(hex("04"));  // contacts: a start and an end frame
    EXPECT_EQ(app.next_reply(), hex("0200000000"));
    EXPECT_EQ(app.next_reply(), hex("0400000000"));
    // Two 5-byte replies, each with its 3-byte header, make 16 bytes, all delivered in a single
    // read.
    EXPECT_EQ(app.read_sizes(), std::vector<std::size_t>{16});
}

TEST_F(FaultTest, StreamOfStationMessages) {
    // Three messages, 50 ms apart, with {n} numbered 1 to 3. Each gives an 0x83 notice, and
    // fetching returns them in order.
    ASSERT_EQ(radio.run("every 50 3 say W9XYZ Public test {n}"), std::nullopt);
    app.command(hex("1603"));
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(app.next_push(0x83)) << n;
    for (int n = 1; n <= 3; ++n) {
        auto message = app.command(hex("0a"));
        ASSERT_TRUE(message);
        EXPECT_EQ(text_of(*message, 11), "W9XYZ: test " + std::to_string(n));
    }
    // After the three, no fourth notice comes.
    EXPECT_FALSE(app.next_push(0x83, 300ms));
    // A say line with no channel or text is refused through run as well.
    EXPECT_NE(radio.run("say W9XYZ"), std::nullopt);
}

}  // namespace
}  // namespace fake_radio

namespace fake_radio {
namespace {

TEST(LinkLimits, AFrameOverTheLimitIsDiscardedWholeOverTcp) {
    FakeRadio radio(radio_options("K1ABC"));
    RawClient app = RawClient::tcp(radio.tcp_port());
    // A 200-byte frame whose body holds a whole rename command; none of it may run.
    const Bytes hidden{'<', 7, 0, 0x08, 'H', 'I', 'D', 'D', 'E', 'N'};
    // The header is the code followed by a little-endian length of 200, and the rest of the frame
    // is filled with 0x20.
    Bytes big(3 + 200, 0x20);
    big[0] = meshcore::APP_TO_RADIO;
    big[1] = 200;
    big[2] = 0;
    std::copy(hidden.begin(), hidden.end(), big.begin() + 3);
    app.send_raw(big);
    // A battery command answered correctly right afterwards shows the reader is still aligned on
    // frame boundaries.
    EXPECT_EQ(app.command(BATTERY), hex("0c1c100c00000000040000")) << "in step after it";
    EXPECT_EQ(radio.node_name(), "K1ABC");
}

TEST(LinkLimits, AClientThatNeverReadsIsDropped) {
    FakeRadio radio(radio_options("K1ABC"));
    // A raw socket is used so the test controls the buffer sizes and never reads anything.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A small receive buffer makes the radio's replies back up quickly.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // A 10 s send timeout makes a blocked send return instead of hanging the test.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(radio.tcp_port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // Battery queries, never reading a reply.
    Bytes burst;
    // 16384 four-byte battery frames make 65536 bytes per round.
    for (int i = 0; i < 16384; ++i) burst.insert(burst.end(), {meshcore::APP_TO_RADIO, 1, 0, 0x14});
    bool dropped = false;
    // The test sends up to 200 rounds. MSG_NOSIGNAL keeps a send to a closed peer from raising
    // SIGPIPE in the test process.
    for (int round = 0; round < 200 && !dropped; ++round) {
        std::size_t at = 0;
        while (at < burst.size()) {
            const ssize_t n = ::send(fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
            // Any send that returns zero or less, whether an error after the radio closes or the
            // timeout, is counted as the client being dropped.
            if (n <= 0) {
                dropped = true;
                break;
            }
            at += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    EXPECT_TRUE(dropped) << "the radio drops a client that reads nothing";
}

}  // namespace
}  // namespace fake_radio
