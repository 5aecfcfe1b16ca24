// The protocol sheet's exact frames through the whole client. The fake radio stamps packets
// with its own clock, so these come from a scripted peer on 127.0.0.1 that answers with
// fixed frames and pushes the published packets.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <map>

#include "client_fixture.h"
#include "codec_vectors.h"
#include "meshcore/frame.h"

namespace meshcore::testing {
namespace {

using vectors::hex;

// Plays the radio's side of one TCP connection on a loopback port. It accepts a single client and
// pushes the greeting. It then splits the client's bytes into command frames and answers each one
// by looking up its first byte in replies. A command with no entry gets no answer at all, which is
// how the test makes the client see a refused query.
class ScriptedRadio {
public:
    explicit ScriptedRadio(asio::io_context& io)
        : _acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}), _socket(io) {
        // co_spawn only queues serve() on the io_context, and nothing in it runs until the test
        // drives the loop. That is why the test can fill greeting and replies after construction
        // and still have them used.
        asio::co_spawn(io, serve(), asio::detached);
    }
    std::uint16_t port() const { return _acceptor.local_endpoint().port(); }

    std::map<std::uint8_t, Bytes> replies;  // by command code
    Bytes greeting;                         // pushed as soon as the client connects

    // This is a blocking write to the accepted socket, with the frame wrapped in the radio-to-app
    // framing. The test body calls it directly once the client is connected, and serve() calls it
    // for replies.
    void push(const Bytes& frame) {
        asio::write(_socket, asio::buffer(encode_frame(RADIO_TO_APP, frame)));
    }

private:
    asio::awaitable<void> serve() {
        _socket = co_await _acceptor.async_accept(asio::use_awaitable);
        if (!greeting.empty()) push(greeting);
        // A read may end mid-frame or hold several frames, so the FrameReader keeps partial bytes
        // between feeds and returns only complete app-to-radio commands.
        FrameReader reader(APP_TO_RADIO);
        std::array<std::uint8_t, 256> chunk;
        for (;;) {
            std::size_t size =
                co_await _socket.async_read_some(asio::buffer(chunk), asio::use_awaitable);
            for (const Bytes& command : reader.feed(std::span(chunk).first(size))) {
                auto reply = replies.find(command[0]);
                if (reply != replies.end()) push(reply->second);
            }
        }
    }
    asio::ip::tcp::acceptor _acceptor;
    asio::ip::tcp::socket _socket;
};

// Builds the self-info reply. The 32 bytes 0x10 through 0x2f are the public key that the test
// expects back as 101112…2f. The bytes after them become the location, radio settings and the name
// the repr check lists.
Bytes self_info_example() {
    Bytes frame = hex("05011616");
    for (std::uint8_t b = 0x10; b <= 0x2f; ++b) frame.push_back(b);
    for (std::uint8_t b : hex("b869d602 3c5cb5f8 00000000 95440d00 90d00300 0b05 4b31414243")) {
        frame.push_back(b);
    }
    return frame;
}

Bytes public_channel_info() {
    // The name field starts right after the first two bytes. resize pads the frame with zeros up
    // to 34 bytes, so the 16-byte secret appended next starts at a fixed offset whatever the name
    // and junk lengths are.
    Bytes frame = hex("1200 5075626c6963 00 58595a");  // junk after the name's NUL
    frame.resize(34, 0);
    for (std::uint8_t b : hex("8b3387e9c5cdea6ac9e5edbaa115cd72")) frame.push_back(b);
    return frame;
}

TEST(ClientWithPublishedFrames, SessionChannelAndReceiveLogByteForByte) {
    Loop loop;
    ScriptedRadio radio(loop.io);
    Bytes cq = hex(vectors::CQ_RX_LOG_FRAME);
    // The greeting is written the moment the connection is accepted, before any command is read.
    // The client must therefore cope with a push that arrives ahead of its start-up replies.
    radio.greeting = cq;  // pushes may come before APP_START is answered
    // Each reply is keyed by command code. 0x16 gets only a two-byte answer, which the client
    // takes as a refused device query and so leaves device_info empty.
    radio.replies = {
        {0x01, self_info_example()}, {0x16, hex("0101")}, {0x1F, public_channel_info()}};
    auto client = loop.run(Client::open_tcp("127.0.0.1", radio.port(), test_options()));

    EXPECT_EQ(repr(client->self_info()),
              "{'adv_type': 1, 'tx_power': 22, 'max_tx_power': 22, 'public_key': "
              "'101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f', "
              "'adv_lat': 47.6062, 'adv_lon': -122.3321, 'multi_acks': 0, 'adv_loc_policy': 0, "
              "'telemetry_mode_env': 0, 'telemetry_mode_loc': 0, 'telemetry_mode_base': 0, "
              "'manual_add_contacts': False, 'radio_freq': 869.525, 'radio_bw': 250.0, "
              "'radio_sf': 11, 'radio_cr': 5, 'name': 'K1ABC'}");
    EXPECT_TRUE(client->device_info().empty());  // DEVICE_QUERY refused: an older radio

    Event slot = loop.run(client->get_channel(0));
    EXPECT_EQ(*slot.payload.get<std::string>("channel_name"), "Public");
    client->set_decrypt_channel_logs(true);

    EventLog log;
    log.attach(*client);
    Bytes tree = hex(std::string("88"
                                 "1d"
                                 "a9") +
                     vectors::TREE_PACKET);
    // Flipping one bit at byte 20 leaves a frame that still parses as a receive-log record. The
    // decrypted fields vanish, though: records[2] keeps cipher_mac but has no chan_name or
    // message.
    Bytes tampered = cq;
    tampered[20] ^= 0x04;
    // Five frames go out: three receive-log frames, one with the unknown code 0x99 and one 0x83.
    // That makes four expected events, with no event for 0x99.
    for (const Bytes& frame : {cq, tree, tampered, hex("99 0102"), hex("83")}) radio.push(frame);
    ASSERT_TRUE(loop.run_until([&] { return log.events.size() >= 4; }, 10s));
    // This extra 100 ms after the fourth event gives any unexpected fifth event time to arrive, so
    // the exact counts below can catch it.
    loop.run_for(100ms);

    ASSERT_EQ(log.count(EventKind::RX_LOG_DATA), 3u);
    EXPECT_EQ(log.count(EventKind::MESSAGES_WAITING), 1u);
    EXPECT_EQ(log.events.size(), 4u);  // the unknown code 0x99 gives no event
    auto records = log.payloads(EventKind::RX_LOG_DATA);
    EXPECT_EQ(*records[0].get<std::string>("message"), "K1ABC: CQ CQ DE K1ABC");
    EXPECT_EQ(*records[0].get<std::int64_t>("msg_hash"), 1441911629);
    EXPECT_EQ(*records[0].get<std::int64_t>("pkt_hash"), 2760659508);
    EXPECT_EQ(*records[1].get<std::string>("message"), vectors::TREE_TEXT);
    EXPECT_EQ(*records[1].get<std::int64_t>("sender_timestamp"), vectors::TREE_TIMESTAMP);
    EXPECT_EQ(*records[1].get<std::int64_t>("channel_idx"), 0);
    EXPECT_TRUE(records[2].contains("cipher_mac"));
    EXPECT_FALSE(records[2].contains("chan_name"));
    EXPECT_FALSE(records[2].contains("message"));
}

}  // namespace
}  // namespace meshcore::testing
