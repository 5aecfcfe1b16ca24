// The client against the fake-radio program over TCP on 127.0.0.1.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "client_fixture.h"
#include "codec_vectors.h"
#include "meshcore/channel_crypto.h"

namespace meshcore::testing {
namespace {

// A radio named K1ABC with channel CW in slot 1 and a battery level of 3912. Several tests expect
// exactly these values back.
const std::vector<std::string> RADIO_ARGS = {"--name", "K1ABC",     "--channel",
                                             "1:CW",   "--battery", "3912"};

struct ClientOverTcp : ::testing::Test {
    Loop loop;

    // Each call makes a new TCP session to the radio. A later one replaces any earlier session to
    // the same radio.
    std::shared_ptr<Client> open(const FakeRadioProcess& radio,
                                 OpenOptions options = test_options()) {
        return loop.run(Client::open_tcp("127.0.0.1", radio.port, options));
    }
    Event run(asio::awaitable<Event> task) { return loop.run(std::move(task)); }
    // Gives the radio time to read a control line from its standard input.
    void settle() { loop.run_for(1s); }
};

// After the session starts, self_info and device_info are already filled from the radio's replies,
// with no further command.
TEST_F(ClientOverTcp, SessionStartGivesOwnNodeAndDeviceInfo) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    EXPECT_TRUE(client->connected());
    ASSERT_NE(client->self_info().get<std::string>("name"), nullptr);
    EXPECT_EQ(*client->self_info().get<std::string>("name"), "K1ABC");
    // The public key arrives as text of 64 characters.
    EXPECT_EQ(client->self_info().get<std::string>("public_key")->size(), 64u);
    ASSERT_NE(client->device_info().get<std::int64_t>("fw ver"), nullptr);
    EXPECT_GE(*client->device_info().get<std::int64_t>("fw ver"), 3);
    // The radio reports 40 channel slots, so valid slots are 0 to 39. ChannelSlotQueries relies on
    // this.
    EXPECT_EQ(*client->device_info().get<std::int64_t>("max_channels"), 40);
    // default_timeout starts at the reply_timeout that the open was given.
    EXPECT_EQ(client->default_timeout(), test_options().reply_timeout);
}

TEST_F(ClientOverTcp, ChannelSlotQueries) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);

    Event public_slot = run(client->get_channel(0));
    ASSERT_EQ(public_slot.kind, EventKind::CHANNEL_INFO) << repr(public_slot.payload);
    // Slot 0 always holds the Public channel with its fixed secret and hash. The whole record is
    // compared, so the key order is pinned as well.
    EXPECT_EQ(repr(public_slot.payload),
              "{'channel_idx': 0, 'channel_name': 'Public', 'channel_secret': "
              "b'\\x8b3\\x87\\xe9\\xc5\\xcd\\xeaj\\xc9\\xe5\\xed\\xba\\xa1\\x15\\xcdr', "
              "'channel_hash': '11'}");

    Event cw = run(client->get_channel(1));
    EXPECT_EQ(*text_of(cw, "channel_name"), "CW");
    // The secret for slot 1 is derived from the channel name alone, through hashtag_secret.
    auto secret = hashtag_secret("CW");
    EXPECT_EQ(*cw.payload.get<Bytes>("channel_secret"), Bytes(secret.begin(), secret.end()));

    // The last valid slot is empty. It still answers with CHANNEL_INFO, with an empty name rather
    // than an error.
    Event empty = run(client->get_channel(39));
    EXPECT_EQ(empty.kind, EventKind::CHANNEL_INFO);
    EXPECT_EQ(*text_of(empty, "channel_name"), "");

    // Slot 40 is past max_channels, so the radio answers with error code 2.
    Event missing = run(client->get_channel(40));
    ASSERT_EQ(missing.kind, EventKind::ERROR);
    EXPECT_EQ(repr(missing.payload), "{'error_code': 2, 'code_string': 'ERR_CODE_NOT_FOUND'}");
}

TEST_F(ClientOverTcp, BatteryAdvertAndRename) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);

    Event battery = run(client->get_battery());
    ASSERT_EQ(battery.kind, EventKind::BATTERY);
    EXPECT_EQ(*battery.payload.get<std::int64_t>("level"), 3912);
    EXPECT_TRUE(battery.payload.contains("used_kb"));
    EXPECT_TRUE(battery.payload.contains("total_kb"));

    EXPECT_EQ(run(client->send_advert()).kind, EventKind::OK);

    // 29 letters and a 4-byte character: the cut at 31 bytes must drop the whole character.
    Event renamed = run(client->set_name(std::string(29, 'W') + "\xF0\x9F\x8C\xB2"));
    EXPECT_EQ(renamed.kind, EventKind::OK);
    // A second session reads the name from the radio. This proves that the cut name was stored,
    // not just accepted.
    auto second = open(radio);
    EXPECT_EQ(*second->self_info().get<std::string>("name"), std::string(29, 'W'));
}

TEST_F(ClientOverTcp, OwnChannelTextComesBackThroughARepeaterDecrypted) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    EventLog log;
    log.attach(*client);
    // Decryption is on, and slot 0 is asked for first. Decryption needs both, as the next test
    // shows.
    client->set_decrypt_channel_logs(true);
    ASSERT_EQ(run(client->get_channel(0)).kind, EventKind::CHANNEL_INFO);

    // The fixed timestamp and sender name make the ciphertext equal the reference vector, byte for
    // byte.
    Event sent = run(client->send_channel_text(0, "CQ CQ DE K1ABC", vectors::CQ_TIMESTAMP));
    EXPECT_EQ(sent.kind, EventKind::OK);
    ASSERT_TRUE(loop.run_until([&] { return log.count(EventKind::RX_LOG_DATA) > 0; }, 10s));

    Record echo = log.payloads(EventKind::RX_LOG_DATA).front();
    // Same name, text and timestamp as the protocol's worked example: the same ciphertext.
    EXPECT_EQ(*echo.get<std::string>("crypted"), vectors::CQ_CIPHERTEXT);
    EXPECT_EQ(*echo.get<std::string>("cipher_mac"), "cde5");
    EXPECT_EQ(*echo.get<std::string>("message"), "K1ABC: CQ CQ DE K1ABC");
    EXPECT_EQ(*echo.get<std::string>("chan_name"), "Public");
    EXPECT_EQ(*echo.get<std::int64_t>("channel_idx"), 0);
    EXPECT_EQ(*echo.get<std::int64_t>("sender_timestamp"), vectors::CQ_TIMESTAMP);
    // The echo comes back through at least one repeater. The decrypted message carries the sender
    // name as a "name: " prefix.
    EXPECT_GE(*echo.get<std::int64_t>("path_len"), 1);
}

// There are three phases, each with a new message from W9ABC on CW. First the slot is unknown,
// then the slot is known but decryption is off, then both are true. Only the last phase yields
// chan_name and message.
TEST_F(ClientOverTcp, StationTextIsDecryptedOnlyWhenSwitchedOnAndTheSlotIsKnown) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    EventLog log;
    log.attach(*client);
    auto heard = [&](std::size_t count) {
        return loop.run_until([&] { return log.count(EventKind::RX_LOG_DATA) >= count; }, 10s);
    };

    radio.control("say W9ABC CW QRL?");  // slot 1 not asked for yet: unknown
    ASSERT_TRUE(heard(1));
    ASSERT_EQ(run(client->get_channel(1)).kind, EventKind::CHANNEL_INFO);
    // The radio repeats each message once. Waiting here lets the repeat arrive before "before" is
    // counted, so the next heard() waits for the new message.
    loop.run_for(300ms);  // the repeated copy of the first message
    std::size_t before = log.count(EventKind::RX_LOG_DATA);
    radio.control("say W9ABC CW QRL? 2");  // known, decryption off
    ASSERT_TRUE(heard(before + 1));
    loop.run_for(300ms);
    before = log.count(EventKind::RX_LOG_DATA);
    client->set_decrypt_channel_logs(true);
    radio.control("say W9ABC CW QRL? 3");
    ASSERT_TRUE(heard(before + 1));

    auto records = log.payloads(EventKind::RX_LOG_DATA);
    EXPECT_FALSE(records.front().contains("chan_name"));
    EXPECT_FALSE(records.front().contains("message"));
    // records[before - 1] is the last record of the second phase. It has channel_idx, because the
    // slot is now known, but no message, because decryption is off.
    EXPECT_EQ(*records[before - 1].get<std::int64_t>("channel_idx"), 1);
    EXPECT_FALSE(records[before - 1].contains("message"));
    // records[before] is the first record after decryption was switched on.
    EXPECT_EQ(*records[before].get<std::string>("chan_name"), "CW");
    EXPECT_EQ(*records[before].get<std::int64_t>("channel_idx"), 1);
    EXPECT_EQ(*records[before].get<std::string>("message"), "W9ABC: QRL? 3");
}

TEST_F(ClientOverTcp, NoAnswerBecomesNoEventReceivedWithinTheTimeout) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    // From now on the radio stops answering. settle() gives it time to read the control line
    // before the command is sent.
    radio.control("fault mute");
    settle();
    // This replaces the 3 s default from the open, for the commands that follow.
    client->set_default_timeout(300ms);
    EXPECT_EQ(client->default_timeout(), 300ms);

    auto start = std::chrono::steady_clock::now();
    Event result = run(client->get_battery());
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.kind, EventKind::ERROR);
    EXPECT_EQ(repr(result.payload), "{'reason': 'no_event_received'}");
    // Waiting at least 300 ms, less a little for timing, but well under 3 s shows that the new
    // default was used, not the open's reply_timeout.
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 3s);
}

TEST_F(ClientOverTcp, RadioErrorBecomesErrorCodeAndString) {
    std::vector<std::string> args = RADIO_ARGS;
    // This makes the radio refuse a rename with error code 6.
    args.insert(args.end(), {"--fault", "refuse-rename=6"});
    FakeRadioProcess radio(args);
    auto client = open(radio);
    Event refused = run(client->set_name("W1AW"));
    ASSERT_EQ(refused.kind, EventKind::ERROR);
    // A refusal becomes an ERROR event whose code_string is looked up from the code.
    EXPECT_EQ(repr(refused.payload), "{'error_code': 6, 'code_string': 'ERR_CODE_ILLEGAL_ARG'}");
}

TEST_F(ClientOverTcp, PushesBetweenCommandAndReplyDoNotCompleteIt) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    // Each reply is held back for 1.5 s, which leaves room for a push to arrive while the command
    // waits.
    radio.control("fault delay=1500");
    settle();
    std::vector<std::string> order;
    client->subscribe_all([&](const Event& e) { order.emplace_back(e.name()); });

    // The command is spawned without waiting, so the push can be injected while it is still
    // pending.
    auto result = asio::co_spawn(loop.io, client->get_battery(), asio::use_future);
    radio.control("say W9ABC Public QRL?");
    Event battery = loop.wait(result);
    EXPECT_EQ(battery.kind, EventKind::BATTERY);
    ASSERT_FALSE(order.empty());
    // If the push came first and the result is still BATTERY, the push was passed to subscribers
    // without completing the command.
    EXPECT_EQ(order.front(), "RX_LOG_DATA") << "the push came after the reply; nothing was tested";
    EXPECT_EQ(order.back(), "BATTERY");
}

TEST_F(ClientOverTcp, LateReplyToATimedOutCommandDoesNotAnswerTheNext) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    EventLog log;
    log.attach(*client);
    // Replies are delayed by 600 ms, which is longer than the 150 ms time-out below.
    radio.control("fault delay=600");
    settle();

    // A raw frame, with a match that accepts only CHANNEL_INFO and a time-out of its own.
    Event early = run(client->command(
        {0x1F, 0x00}, [](const Event& e) { return e.kind == EventKind::CHANNEL_INFO; }, 150ms));
    EXPECT_EQ(*text_of(early, "reason"), "no_event_received");
    // The late CHANNEL_INFO reaches the client while this command is pending. The command must
    // ignore it and wait for its own BATTERY.
    Event battery = run(client->get_battery());
    EXPECT_EQ(battery.kind, EventKind::BATTERY);
    // The late reply is still reported to subscribers, exactly once.
    EXPECT_EQ(log.count(EventKind::CHANNEL_INFO), 1u);  // seen, but as a stray reply
}

TEST_F(ClientOverTcp, CommandsGoOneAtATimeAndEachGetsItsOwnReply) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    std::vector<std::future<Event>> results;
    // All six commands are spawned before the loop runs. The client must queue them and send them
    // one at a time.
    for (std::uint8_t slot = 0; slot < 6; ++slot) {
        results.push_back(asio::co_spawn(loop.io, client->get_channel(slot), asio::use_future));
    }
    // Waiting for the last result is enough, because the commands finish in the order they were
    // sent. The get() calls below then return at once.
    ASSERT_TRUE(loop.run_until(
        [&] { return results.back().wait_for(0s) == std::future_status::ready; }, 10s));
    for (std::int64_t slot = 0; slot < 6; ++slot) {
        Event event = results[static_cast<std::size_t>(slot)].get();
        ASSERT_EQ(event.kind, EventKind::CHANNEL_INFO);
        // Each result has its own slot index, so no reply went to the wrong command.
        EXPECT_EQ(*event.payload.get<std::int64_t>("channel_idx"), slot);
    }
}

TEST_F(ClientOverTcp, RawFrameHookSeesEveryFrame) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    std::vector<Bytes> frames;
    // The hook is set after the open, so the session frames are not seen. Only frames received
    // from here on are passed to it.
    client->on_raw_frame = [&](std::span<const std::uint8_t> frame) {
        frames.emplace_back(frame.begin(), frame.end());
    };
    run(client->get_battery());
    ASSERT_EQ(frames.size(), 1u);
    // The single frame is the battery reply: 11 bytes, starting with 0x0C.
    EXPECT_EQ(frames[0].size(), 11u);
    EXPECT_EQ(frames[0][0], 0x0C);
}

TEST_F(ClientOverTcp, AThrowingSubscriberNeitherStopsTheClientNorTheOthers) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    int seen = 0;
    // This subscriber throws on every event. Its exceptions must not stop dispatch to other
    // subscribers or end the command.
    client->subscribe_all([](const Event&) { throw std::runtime_error("subscriber bug"); });
    // The lambda captures once by reference, so it sees the id that subscribe returns below.
    SubscriptionId once = 0;
    once = client->subscribe(EventKind::BATTERY, [&](const Event&) {
        ++seen;
        // The subscriber removes itself while it is being called. The second battery reply must
        // then not reach it.
        client->unsubscribe(once);
    });
    EXPECT_EQ(run(client->get_battery()).kind, EventKind::BATTERY);
    EXPECT_EQ(run(client->get_battery()).kind, EventKind::BATTERY);
    EXPECT_EQ(seen, 1);
}

// One way of losing the link, and the reason that the DISCONNECTED event must carry for it.
struct DisconnectCase {
    const char* name;
    std::function<void(FakeRadioProcess&, Client&)> cause;
    const char* reason;
};

TEST_F(ClientOverTcp, EveryKindOfDisconnectGivesOneEvent) {
    const DisconnectCase cases[] = {
        {"radio drops the client", [](FakeRadioProcess& r, Client&) { r.control("close"); },
         "tcp_disconnect"},
        {"radio process ends", [](FakeRadioProcess& r, Client&) { r.kill(); }, "tcp_disconnect"},
        {"client disconnects", [](FakeRadioProcess&, Client& c) { c.disconnect(); },
         "manual_disconnect"},
    };
    for (const auto& c : cases) {
        // Each case gets its own radio and client, so one case's loss cannot affect the next.
        FakeRadioProcess radio(RADIO_ARGS);
        auto client = open(radio);
        EventLog log;
        log.attach(*client);
        c.cause(radio, *client);
        ASSERT_TRUE(loop.run_until([&] { return log.count(EventKind::DISCONNECTED) > 0; }, 10s))
            << c.name;
        // This gives a second DISCONNECTED event time to arrive, if one were sent.
        loop.run_for(200ms);
        EXPECT_EQ(log.count(EventKind::DISCONNECTED), 1u) << c.name;
        EXPECT_EQ(*log.payloads(EventKind::DISCONNECTED)[0].get<std::string>("reason"), c.reason)
            << c.name;
        EXPECT_FALSE(client->connected()) << c.name;
        // After the loss, a command ends at once with reason "disconnected" instead of waiting for
        // a reply.
        Event after = run(client->get_battery());
        EXPECT_EQ(*text_of(after, "reason"), "disconnected") << c.name;
    }
}

TEST_F(ClientOverTcp, NewestClientWinsAndTheOldOneHearsOfIt) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto first = open(radio);
    EventLog log;
    log.attach(*first);
    // The radio takes only one client at a time. The new session makes it drop the first, which
    // sees this as an ordinary TCP loss.
    auto second = open(radio);
    ASSERT_TRUE(loop.run_until([&] { return log.count(EventKind::DISCONNECTED) > 0; }, 10s));
    EXPECT_EQ(*log.payloads(EventKind::DISCONNECTED)[0].get<std::string>("reason"),
              "tcp_disconnect");
    EXPECT_EQ(run(second->get_battery()).kind, EventKind::BATTERY);
}

TEST_F(ClientOverTcp, LinkLossCutsAPendingCommandShort) {
    FakeRadioProcess radio(RADIO_ARGS);
    auto client = open(radio);
    // The radio is muted, and the command below has a 30 s time-out.
    radio.control("fault mute");
    settle();
    // The match accepts any event. With the radio mute, only the link loss can end the command.
    auto result = asio::co_spawn(loop.io,
                                 client->command(
                                     {0x14}, [](const Event&) { return true; }, 30s),
                                 asio::use_future);
    loop.run_for(100ms);
    radio.control("close");
    // loop.wait gives up after 10 s, so this passes only if the loss ended the command long before
    // its 30 s time-out.
    EXPECT_EQ(*text_of(loop.wait(result), "reason"), "disconnected");
}

TEST_F(ClientOverTcp, OpenFailsWithAReasonWhenNothingAnswers) {
    // The radio is destroyed at the end of the block. Its port is then known and has nothing
    // listening on it.
    std::uint16_t closed_port;
    {
        FakeRadioProcess radio(RADIO_ARGS);
        closed_port = radio.port;
    }
    // Nothing accepts the connection, so the open throws.
    EXPECT_THROW(loop.run(Client::open_tcp("127.0.0.1", closed_port, test_options())), OpenError);

    std::vector<std::string> args = RADIO_ARGS;
    args.insert(args.end(), {"--fault", "mute"});
    FakeRadioProcess mute(args);
    OpenOptions options = test_options();
    options.reply_timeout = 300ms;
    try {
        // The connection succeeds, but APP_START goes unanswered. The error text names the
        // reply_timeout that was used.
        open(mute, options);
        ADD_FAILURE() << "a mute radio was opened";
    } catch (const OpenError& error) {
        EXPECT_STREQ(error.what(), "the radio did not answer APP_START within 300 ms");
    }
}

TEST_F(ClientOverTcp, JunkSplitAndMergedWritesStillGiveEveryReply) {
    // Each fault gets a fresh radio. The session, three channel replies and a battery reply must
    // all come through intact.
    for (const char* fault : {"junk", "split", "merge"}) {
        std::vector<std::string> args = RADIO_ARGS;
        args.insert(args.end(), {"--fault", fault});
        FakeRadioProcess radio(args);
        auto client = open(radio);
        EXPECT_EQ(*client->self_info().get<std::string>("name"), "K1ABC") << fault;
        for (std::uint8_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(run(client->get_channel(slot)).kind, EventKind::CHANNEL_INFO) << fault;
        }
        EXPECT_EQ(run(client->get_battery()).kind, EventKind::BATTERY) << fault;
    }
}

TEST_F(ClientOverTcp, ThreeByteRepeaterHashesAreReadFromTheEcho) {
    // The radio uses 3-byte repeater hashes, with a route of three repeaters and the given snr and
    // rssi for the echo.
    FakeRadioProcess radio({"--name", "K1ABC", "--path-hash-size", "3", "--route",
                            "a1b2c3,d4e5f6,070809:-3.5:-110:50"});
    auto client = open(radio);
    EventLog log;
    log.attach(*client);
    client->set_decrypt_channel_logs(true);
    run(client->get_channel(0));
    run(client->send_channel_text(0, "TEST"));
    ASSERT_TRUE(loop.run_until([&] { return log.count(EventKind::RX_LOG_DATA) > 0; }, 10s));
    Record echo = log.payloads(EventKind::RX_LOG_DATA).front();
    // path_len counts hops, not bytes. Three 3-byte hashes make 3 hops, and path is all 9 bytes as
    // 18 hex characters.
    EXPECT_EQ(*echo.get<std::int64_t>("path_len"), 3);
    EXPECT_EQ(*echo.get<std::int64_t>("path_hash_size"), 3);
    EXPECT_EQ(*echo.get<std::string>("path"), "a1b2c3d4e5f6070809");
    EXPECT_EQ(*echo.get<double>("snr"), -3.5);
    EXPECT_EQ(*echo.get<std::int64_t>("rssi"), -110);
    EXPECT_EQ(*echo.get<std::string>("message"), "K1ABC: TEST");
}

}  // namespace
}  // namespace meshcore::testing
