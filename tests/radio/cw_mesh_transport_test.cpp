// CWMeshTransport against the fake radio over TCP on 127.0.0.1: the node name and channel
// label, the case-insensitive lookup, the receive filters, ping, rename and link loss.
// Received packets come from scripted stations on the simulated mesh, or, where a payload
// the radio cannot make is needed, are handed to the handler on the radio's own thread.

#include "radio/cw_mesh_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "radio_fixture.h"

namespace radio_testing {
namespace {

using meshcore::Event;
using meshcore::EventKind;
using meshcore::Record;
using vandrel::CWMeshTransport;

using Message = std::pair<std::string, std::string>;

// Builds fake-radio options with each named channel on its slot and a secret from hashtag_secret
// of "#" plus the name. It puts the stations on a simulated mesh reached through the given routes,
// which default to one direct route.
fake_radio::Options radio_with(std::vector<std::pair<std::size_t, std::string>> channels,
                               std::vector<fake_radio::Route> routes = {direct_route()}) {
    fake_radio::Options options;
    for (auto& [slot, name] : channels) {
        options.channels.push_back(
            {slot, fake_radio::Channel{name, meshcore::hashtag_secret("#" + name)}});
    }
    options.mesh = mesh_with(std::move(routes));
    return options;
}

// The transport, with what reaches its callbacks and a clock the test sets.
struct Link : CWMeshTransport {
    // Every callback feeds a Collector the test can wait on. wall_clock reads the atomic now, so
    // the repeat filter's timing follows the test rather than real time. raw_debug is on, and the
    // tests wait on the RX-RAW and QUEUED-RAW diag lines.
    explicit Link(mesh_sync::MeshCoreOptions options) : CWMeshTransport(std::move(options)) {
        on_message = [this](const std::string& sender, const std::string& text) {
            messages.add({sender, text});
        };
        on_diag = [this](const std::string& line) { diags.add(line); };
        on_lost = [this](const std::string& reason) { losses.add(reason); };
        wall_clock = [this] { return now.load(); };
        raw_debug = true;
    }
    // The radio's thread calls into the collectors below, which go before the base class does.
    ~Link() override { stop(); }

    // Runs the handler for this event on the radio's thread, as the client would.
    void hand(Event event) {
        // done and event live on this stack frame and the posted lambda captures them by
        // reference. That holds because wait() returns only after set_value, which also lets the
        // test read the collectors right after hand() returns.
        std::promise<void> done;
        _post([&] {
            // DISCONNECTED events go to the disconnect handler and every other kind to the
            // receive-log handler, matching how the client dispatches them.
            if (event.kind == EventKind::DISCONNECTED) {
                _on_disconnect(event);
            } else {
                _on_rxlog(event);
            }
            done.set_value();
        });
        done.get_future().wait();
    }
    void hand_message(const std::string& message, Record fields = {}) {
        fields.set("message", message);
        hand(Event{EventKind::RX_LOG_DATA, fields});
    }
    bool has_diag(const std::string& line) const {
        auto lines = diags.values();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Blocks until at least count diag lines start with prefix, and returns the Collector's
    // verdict rather than asserting.
    bool wait_diag_count(const std::string& prefix, std::size_t count) {
        return diags.wait([&](const std::vector<std::string>& lines) {
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
                       return l.starts_with(prefix);
                   })) >= count;
        });
    }

    // This is atomic because the radio's thread reads it through wall_clock while the test thread
    // sets it. It starts at 1000 s.
    std::atomic<double> now{1000.0};
    Collector<Message> messages;
    Collector<std::string> diags;
    Collector<std::string> losses;
};

Record on_channel(const std::string& name) {
    Record fields;
    fields.set("chan_name", name);
    return fields;
}

TEST(CWMeshTransport, StartReadsTheNodeNameAndLabelsTheChannel) {
    TestRadio radio(radio_with({{2, "CW"}}));
    Link link(radio.transport_options("CW"));
    link.start();
    EXPECT_EQ(link.node_name(), "K1ABC");
    EXPECT_EQ(link.channel, 2);
    EXPECT_EQ(link.channel_label(), "CW");
    // An empty channel_problem means the configured name was found, so no warning is shown.
    EXPECT_EQ(link.channel_problem, "");
    EXPECT_TRUE(link.has_diag(
        "connected: node='K1ABC' channel='CW' (slot 2)  radio channels=[[0, 'Public'], [2, 'CW']]"))
        << link.diags.values()[0];
}

TEST(CWMeshTransport, ChannelLookupCases) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::size_t, std::string>> channels;
        int configured;
        int slot;
        std::string channel_label;
        std::string problem;
    };
    // In the first case the name differs only in case and is still found, on slot 2 rather than
    // the configured 0. When the name is missing and the configured slot holds Public, the link
    // uses it and says so. When the configured slot is empty, the link stays on it, labelled "slot
    // 7", and the message omits "using … instead".
    const Case cases[] = {
        {"other case only", {{2, "cw"}}, 0, 2, "cw", ""},
        {"missing, on the named slot 0",
         {{3, "Net"}},
         0,
         0,
         "Public",
         "Channel 'CW' is not on this radio - using 'Public' instead.  Radio has: Public, Net"},
        {"missing, on an empty slot",
         {{3, "Net"}},
         7,
         7,
         "slot 7",
         "Channel 'CW' is not on this radio.  Radio has: Public, Net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRadio radio(radio_with(c.channels));
        auto options = radio.transport_options("CW");
        options.channel = c.configured;
        Link link(options);
        link.start();
        EXPECT_EQ(link.channel, c.slot);
        EXPECT_EQ(link.channel_label(), c.channel_label);
        EXPECT_EQ(link.channel_problem, c.problem);
    }
}

// Lookup runs after start and finds the channel on slot 4, so sends go to the found slot, not the
// configured one.
TEST(CWMeshTransport, SecondLookupMovesTheSendsToTheFoundSlot) {
    TestRadio radio(radio_with({{4, "cw"}}));
    Link link(radio.transport_options("CW"));
    link.start();
    link.send("CQ CQ");
    ASSERT_TRUE(radio.wait_channel_sends(1));
    EXPECT_EQ(radio.channel_sends()[0].slot, 4);
}

TEST(CWMeshTransport, PassesItsOwnChannelWithTheSenderAndSkipsOthers) {
    // The radio's channel name has blanks around it and still matches "CW", which shows names are
    // compared trimmed. The message on Public is skipped with a diag line, and only the one on
    // slot 1 reaches on_message.
    TestRadio radio(radio_with({{1, " CW "}}));
    Link link(radio.transport_options("CW"));
    link.start();
    radio.say("W9XYZ", "Public", "not for us");
    radio.say("W9XYZ", "1", "cq cq de w9xyz");
    ASSERT_TRUE(link.messages.wait_count(1));
    // Waiting for two RX-RAW lines makes sure the skipped message was handled too, not only the
    // passed one.
    ASSERT_TRUE(link.wait_diag_count("RX-RAW", 2));
    EXPECT_EQ(link.messages.values(), (std::vector<Message>{{"W9XYZ", "cq cq de w9xyz"}}));
    EXPECT_TRUE(link.has_diag("skip (channel Public): W9XYZ: not for us"));
    auto diags = link.diags.values();
    EXPECT_TRUE(std::any_of(diags.begin(), diags.end(), [](auto& l) {
        return l == "RX  CW   snr=9.5 hops=0  W9XYZ: cq cq de w9xyz";
    })) << "the RX line";
}

TEST(CWMeshTransport, SenderNamesUpTo32CharactersAreSplitOff) {
    TestRadio radio(radio_with({}));
    Link link(radio.transport_options("Public"));
    link.start();
    // A sender part of 32 characters is split off the text. At 33 characters nothing is split: the
    // sender becomes "?" and the whole text, name included, is passed on.
    const std::string name32(32, 'N');
    const std::string name33(33, 'M');
    radio.say(name32, "Public", "first");
    radio.say(name33, "Public", "second");
    ASSERT_TRUE(link.messages.wait_count(2));
    EXPECT_EQ(link.messages.values(),
              (std::vector<Message>{{name32, "first"}, {"?", name33 + ": second"}}));
}

TEST(CWMeshTransport, OwnEchoFromTheRepeaterIsNotPassedOn) {
    // The repeater sends the link's own transmission back 20 ms later. Its sender is the node name
    // K1ABC, so it is dropped as an own echo.
    TestRadio radio(radio_with({}, {repeater_route(0xa1, 20ms)}));
    Link link(radio.transport_options("Public"));
    link.start();
    link.send("MY OWN TEXT");
    ASSERT_TRUE(link.wait_diag_count("skip (own echo): K1ABC: MY OWN TEXT", 1));
    EXPECT_EQ(link.messages.size(), 0u);
}

TEST(CWMeshTransport, CopiesThroughTwoRepeatersArePassedOnOnce) {
    // The two repeaters deliver the same packet 20 ms and 1500 ms after it is sent. Moving now
    // forward 5 s makes the second copy fall inside the repeat window.
    TestRadio radio(radio_with({}, {repeater_route(0xa1, 20ms), repeater_route(0xd4, 1500ms)}));
    Link link(radio.transport_options("Public"));
    link.start();
    radio.say("W9XYZ", "Public", "QRZ?");
    ASSERT_TRUE(link.messages.wait_count(1));
    link.now = 1005.0;  // the second copy comes 5 s later
    ASSERT_TRUE(link.wait_diag_count("skip (repeat copy): W9XYZ: QRZ?", 1));
    link.now = 1010.0;  // the station calls again: a new transmission, shown again
    // The sender's time stamp has a one-second grain. Sleeping past a second boundary gives the
    // next call a new stamp, so it counts as a new transmission rather than a copy.
    std::this_thread::sleep_for(1100ms);  // a new second: the sender's time stamp moves on
    radio.say("W9XYZ", "Public", "QRZ?");
    ASSERT_TRUE(link.messages.wait_count(2));
    EXPECT_EQ(link.messages.values()[1], (Message{"W9XYZ", "QRZ?"}));
}

// hand_message injects payloads straight into the receive handler, which allows fields the fake
// radio never sends. The link is on slot 1, named CW. A channel name, when present, is compared
// trimmed and without case. Without a name, a channel_idx or chan_idx must equal the link's slot.
// With neither, the message passes. A sender is split off only at ": ".
TEST(CWMeshTransport, ReceiveRulesOnPayloadsTheRadioCannotMake) {
    TestRadio radio(radio_with({{1, "CW"}}));
    auto options = radio.transport_options("CW");
    Link link(options);
    link.start();
    Record slot3;
    slot3.set("channel_idx", 3);
    Record slot1;
    slot1.set("chan_idx", 1);
    struct Case {
        const char* label;
        std::string message;
        Record fields;
        std::optional<Message> passed;
    };
    const Case cases[] = {
        {"label in another case, blanks around", "AA1: one", on_channel("  cw "),
         Message{"AA1", "one"}},
        {"other channel", "AA1: two", on_channel("Public"), std::nullopt},
        {"no channel name, other slot", "AA1: three", slot3, std::nullopt},
        {"no channel name, our slot", "AA1: four", slot1, Message{"AA1", "four"}},
        {"no channel name, no slot", "AA1: five", {}, Message{"AA1", "five"}},
        {"name only", "AA1: ", {}, std::nullopt},
        {"blank message", "   ", {}, std::nullopt},
        {"starts with colon", ": six", {}, Message{"?", ": six"}},
        {"colon without blank", "AA1:seven", {}, Message{"?", "AA1:seven"}},
        {"own node name", "K1ABC: mine", {}, std::nullopt},
        {"same text, other sender", "BB2: five", {}, Message{"BB2", "five"}},
    };
    // The cases share one link and run in order, so the repeat filter sees every earlier message.
    // "BB2: five" passes after "AA1: five" because the sender is part of what makes a copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t before = link.messages.size();
        link.hand_message(c.message, c.fields);
        const auto messages = link.messages.values();
        if (c.passed) {
            ASSERT_EQ(messages.size(), before + 1);
            EXPECT_EQ(messages.back(), *c.passed);
        } else {
            EXPECT_EQ(messages.size(), before);
        }
    }
    EXPECT_TRUE(link.has_diag("skip (slot 3): AA1: three"));
    // Fields the payload lacks are shown as "?" in the RX line, and the missing channel label is
    // shown as "?" too.
    EXPECT_TRUE(link.has_diag("RX ?  snr=? hops=?  AA1: five"));
}

// Copies of one transmission share the sender's time stamp (or, without one, the packet's
// hash); a station sending the same text again gives it a new one.
TEST(CWMeshTransport, CopiesOfOneTransmissionAreDroppedAndNewTransmissionsPassed) {
    TestRadio radio;
    Link link(radio.transport_options("Public"));
    link.start();
    auto with = [](const char* key, std::int64_t value) {
        Record fields;
        fields.set(key, value);
        return fields;
    };
    struct Case {
        double now;
        Record fields;
        bool passed;
    };
    // Keys come from sender_timestamp when present, otherwise from pkt_hash. A new stamp from the
    // same station passes even seconds later. The row at 1100 shows an already-seen stamp is still
    // dropped 98 s after its last copy at 1002.
    const Case cases[] = {
        {1000, with("sender_timestamp", 1700000000), true},
        {1002, with("sender_timestamp", 1700000000), false},  // through a repeater
        {1010, with("sender_timestamp", 1700000010), true},   // called again 10 s later
        {1020, with("sender_timestamp", 1700000020), true},
        {1100, with("sender_timestamp", 1700000000), false},  // the first, from the queue
        {3000, with("pkt_hash", 77), true},
        {3001, with("pkt_hash", 77), false},
        {3005, with("pkt_hash", 78), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        link.now = c.now;
        const std::size_t before = link.messages.size();
        link.hand_message("W2XYZ: CQ CQ DE W2XYZ K", c.fields);
        EXPECT_EQ(link.messages.size(), before + (c.passed ? 1 : 0));
    }
    // Another connection's transport sharing the filter drops what this one passed on.
    Link next(radio.transport_options("Public"));
    // next takes link's repeat filter before link stops. A stamp passed on by the first connection
    // is then dropped by the second.
    next.repeats = link.repeats;
    link.stop();
    next.start();
    next.now = 1200;
    next.hand_message("W2XYZ: CQ CQ DE W2XYZ K", with("sender_timestamp", 1700000010));
    EXPECT_EQ(next.messages.size(), 0u);
}

// With no stamp or hash fields, copies are matched on the message alone. Each copy restarts the 30
// s window: 1005 falls within 5 s of 1000, and 1045 comes 40 s after 1005. At 2150 the gap from
// 2120 is exactly 30 s, and that counts as outside the window.
TEST(CWMeshTransport, RepeatWindowRestartsWithEveryCopy) {
    TestRadio radio;
    Link link(radio.transport_options("Public"));
    link.start();
    auto heard_at = [&](double now) {
        link.now = now;
        const std::size_t before = link.messages.size();
        link.hand_message("W9XYZ: QRL?");
        return link.messages.size() > before;
    };
    EXPECT_TRUE(heard_at(1000));
    EXPECT_FALSE(heard_at(1005));  // through a second repeater
    EXPECT_TRUE(heard_at(1045));   // 40 s after the last copy
    // Every 20 s for two minutes: only the first.
    EXPECT_TRUE(heard_at(2000));
    for (double t = 2020; t <= 2120; t += 20) EXPECT_FALSE(heard_at(t)) << t;
    EXPECT_TRUE(heard_at(2150));  // exactly 30 s after the last copy
}

// At 1035, OLD is 35 s old and the 201 fillers are 15 s old. Pruning triggered by "NEW" may drop
// OLD, but "S7" must still be dropped as a copy.
TEST(CWMeshTransport, PruningKeepsKeysInsideTheWindow) {
    TestRadio radio;
    Link link(radio.transport_options("Public"));
    link.start();
    link.now = 1000;
    link.hand_message("OLD: kept");
    link.now = 1020;
    for (int i = 0; i < 201; ++i) link.hand_message("S" + std::to_string(i) + ": fill");
    link.now = 1035;  // prunes OLD (35 s) but keeps the fillers (15 s)
    link.hand_message("NEW: one");
    const std::size_t before = link.messages.size();
    link.hand_message("S7: fill");
    EXPECT_EQ(link.messages.size(), before) << "a key inside the window was pruned";
}

// A link that has connected and emptied the radio's queue, so faults set next hit later
// commands.
class ConnectedCWLink : public ::testing::Test {
protected:
    // start() triggers a drain of the radio's message queue. Waiting for it to finish means a
    // fault set by a test hits that test's own commands and not the start-up traffic.
    void SetUp() override {
        link.start();
        ASSERT_TRUE(radio.wait_drained());
    }
    TestRadio radio;
    Link link{radio.transport_options()};
};

TEST_F(ConnectedCWLink, PingAnsweredSilentAndClassified) {
    // The diag prefix shows that ping sends a battery query and logs its answer.
    EXPECT_TRUE(link.ping());
    EXPECT_TRUE(link.wait_diag_count("ping ok: BATTERY {'level': 4124", 1));
    // A muted radio leaves ping unanswered, but silence alone must not mark the link lost.
    radio.radio->set_faults({.mute = true});
    EXPECT_FALSE(link.ping());
    EXPECT_TRUE(link.has_diag("ping: no answer (no_event_received)"));
    EXPECT_FALSE(link.lost);

    auto error = [](Record payload) { return Event{EventKind::ERROR, std::move(payload)}; };
    Record timeout;
    timeout.set("reason", "timeout");
    Record other;
    other.set("reason", "busy");
    Record refused;
    refused.set("error_code", 6);
    // Only an ERROR event whose reason is "timeout" counts as unanswered. Other reasons, an error
    // code or a non-ERROR event give nullopt.
    EXPECT_EQ(vandrel::unanswered_reason(error(timeout)), "timeout");
    EXPECT_EQ(vandrel::unanswered_reason(error(other)), std::nullopt);
    EXPECT_EQ(vandrel::unanswered_reason(error(refused)), std::nullopt);
    EXPECT_EQ(vandrel::unanswered_reason(Event{EventKind::BATTERY, timeout}), std::nullopt);
}

TEST(CWMeshTransport, RenameCutsTo31CharactersAndAdvertsLocally) {
    TestRadio radio;
    Link link(radio.transport_options());
    link.start();
    const std::string name40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ";
    const std::string name31 = name40.substr(0, 31);
    // The requested name is trimmed and then cut to 31 characters, and the pair returns success
    // with the name actually set.
    EXPECT_EQ(link.set_name("  " + name40 + " "), std::make_pair(true, name31));
    EXPECT_EQ(radio.radio->node_name(), name31);
    EXPECT_EQ(link.node_name(), name31);
    EXPECT_TRUE(link.has_diag("radio renamed to '" + name31 + "'"));
    EXPECT_EQ(radio.trace_count("] <- 0700"), 1u) << "one local (not flooded) advert";
    // A name that is all blanks is refused before anything is sent to the radio.
    EXPECT_EQ(link.set_name("   "), std::make_pair(false, std::string("no name given")));
}

TEST_F(ConnectedCWLink, RenameRefusedOrUnansweredKeepsTheName) {
    // The refusal's code and code string appear in the returned message.
    radio.radio->set_faults({.refuse_rename = 6});
    EXPECT_EQ(link.set_name("W1NEW"),
              std::make_pair(false, std::string("radio refused the rename ({'error_code': 6, "
                                                "'code_string': 'ERR_CODE_ILLEGAL_ARG'})")));
    // With the radio muted, the rename and the follow-up name read both go unanswered. The link
    // reports the name as unknown and keeps K1ABC.
    radio.radio->set_faults({.mute = true});
    // No answer at all, not even to the name re-read: unknown, never "refused".
    EXPECT_EQ(link.set_name("W1NEW"),
              std::make_pair(false, std::string("the radio did not answer the rename "
                                                "(no_event_received): its name is unknown. "
                                                "Check the radio's name, then try again once "
                                                "it answers.")));
    EXPECT_EQ(link.node_name(), "K1ABC");
}

TEST_F(ConnectedCWLink, SlowRadioRenamesAndPingsWithinPingTimeout) {
    // A 1.5 s reply delay must still fit within the timeouts of both ping and rename.
    radio.radio->set_faults({.reply_delay = 1500ms});  // a flash write
    EXPECT_TRUE(link.ping());
    EXPECT_EQ(link.set_name("W1SLOW"), std::make_pair(true, std::string("W1SLOW")));
    EXPECT_EQ(link.node_name(), "W1SLOW");
    EXPECT_EQ(radio.radio->node_name(), "W1SLOW");
}

TEST_F(ConnectedCWLink, UnansweredRenameTrustsTheNameTheRadioReportsAfterwards) {
    // The radio renames itself but its answer is lost: the re-read name shows it worked.
    radio.radio->set_faults({.drop_replies = 1});
    EXPECT_EQ(link.set_name("W1NEW"), std::make_pair(true, std::string("W1NEW")));
    EXPECT_EQ(link.node_name(), "W1NEW");
    EXPECT_TRUE(link.has_diag("rename: no answer (no_event_received), radio's name now 'W1NEW'"));
}

TEST(CWMeshTransport, TwoDisconnectEventsFireOnLostOnce) {
    TestRadio radio;
    Link link(radio.transport_options());
    link.start();
    Record reason;
    reason.set("reason", "tcp_disconnect");
    // The first DISCONNECTED event fires on_lost. The second has no reason and must not fire it
    // again.
    link.hand(Event{EventKind::DISCONNECTED, reason});
    link.hand(Event{EventKind::DISCONNECTED, {}});
    EXPECT_EQ(link.losses.values(), std::vector<std::string>{"the radio closed the connection"});
    EXPECT_TRUE(link.has_diag("LOST: the radio closed the connection"));
    EXPECT_TRUE(link.lost);
    // Once the link is lost, ping fails at once and set_name answers "not connected".
    EXPECT_FALSE(link.ping());
    EXPECT_EQ(link.set_name("W1NEW"), std::make_pair(false, std::string("not connected")));
}

TEST(CWMeshTransport, RadioDroppingTheLinkIsReportedAtOnce) {
    TestRadio radio;
    Link link(radio.transport_options());
    link.start();
    const auto dropped = Clock::now();
    // The fake radio closes its side, and the loss must be reported within 2 s rather than at the
    // next ping.
    radio.radio->close_link();
    ASSERT_TRUE(link.losses.wait_count(1, 5s));
    EXPECT_LT(Clock::now() - dropped, 2s);
    EXPECT_EQ(link.losses.values()[0], "the radio closed the connection");
}

TEST(CWMeshTransport, StoppingTheLinkIsNoLoss) {
    TestRadio radio;
    Link link(radio.transport_options());
    link.start();
    link.stop();
    // The test waits until the fake radio has seen the client leave, so a late loss callback would
    // have had time to show up.
    EXPECT_TRUE(radio.wait_trace("TCP client gone", 1));
    EXPECT_EQ(link.losses.size(), 0u);
}

}  // namespace
}  // namespace radio_testing

namespace radio_testing {
namespace {

TEST(CWMeshTransportQueue, MessageHeardWhileNoAppWasConnectedIsPassedOnOnceAfterConnect) {
    // Both messages are queued on the radio before any app connects. Only the one on Public, the
    // link's channel, may pass after start.
    TestRadio radio(radio_with({{1, "CW"}}));
    radio.say("W9XYZ", "Public", "heard while away");
    radio.say("W9XYZ", "1", "another channel");
    Link link(radio.transport_options("Public"));
    link.start();
    ASSERT_TRUE(link.messages.wait_count(1));
    // The 1 s sleep leaves time for a duplicate from the queue to show up before the exact
    // comparison.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(link.messages.values(), (std::vector<Message>{{"W9XYZ", "heard while away"}}));
    EXPECT_GE(radio.trace_count("] <- 0a"), 3u) << "drained until NO_MORE_MESSAGES";
}

TEST(CWMeshTransportQueue, MessageDuringASlowedChannelScanIsNotLost) {
    fake_radio::Options options = radio_with({});
    TestRadio radio(std::move(options));
    // With 40 ms per reply, the slot scan lasts long enough for a message to arrive mid-scan.
    // start() runs on its own thread so the test can act while it blocks.
    radio.radio->set_faults({.reply_delay = 40ms});  // 40 slot queries: the scan takes about 2 s
    Link link(radio.transport_options("Public"));
    std::thread starter([&] { link.start(); });
    // The message is sent once the scan has reached slot 5, which places it during the scan.
    ASSERT_TRUE(radio.wait_trace("] <- 1f05", 1, 20s)) << "the scan reached slot 5";
    radio.say("W9XYZ", "Public", "during the scan");
    starter.join();
    ASSERT_TRUE(link.messages.wait_count(1));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(link.messages.values(), (std::vector<Message>{{"W9XYZ", "during the scan"}}));
}

TEST(CWMeshTransportQueue, MessageHeardBothWaysIsPassedOnOnce) {
    TestRadio radio(radio_with({}));
    Link link(radio.transport_options("Public"));
    link.start();
    radio.say("W9XYZ", "Public", "both ways");
    ASSERT_TRUE(link.messages.wait_count(1));
    // The receive log brings it, and MSG_WAITING brings the queued copy.
    ASSERT_TRUE(link.wait_diag_count("QUEUED-RAW", 1));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(link.messages.values(), (std::vector<Message>{{"W9XYZ", "both ways"}}));
}

}  // namespace
}  // namespace radio_testing
