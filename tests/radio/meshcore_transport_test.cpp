// MeshCoreTransport against the fake radio: over TCP on 127.0.0.1 and over a socat pty;
// connect modes, the channel lookup, the paced send queue and the sync-line receive handler.
// The mesh debug log is on in this program, written to a folder of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "meshcore/channel_crypto.h"
#include "meshcore/hex.h"
#include "pty_pair.h"
#include "radio_fixture.h"
#include "sync/mesh_debug_log.h"
#include "text/quote.h"

namespace radio_testing {
namespace {

using mesh_sync::MeshCoreTransport;
using mesh_sync::TransportError;

// Before anything reads them: the debug switch is fixed at its first use.
const std::filesystem::path debug_folder = [] {
    // mkdtemp needs a writable buffer ending in six X's and replaces them in place, so
    // `pattern.data()` is passed and `pattern` afterwards names the folder that was actually made.
    std::string pattern = (std::filesystem::temp_directory_path() / "radio-dlog-XXXXXX").string();
    // Throwing here happens during static initialization, so the whole test program stops before
    // any test runs instead of logging to an unknown place.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    ::setenv("MESH_DEBUG", "1", 1);
    ::setenv("APPDATA", pattern.c_str(), 1);
    // Both variables are set before this returns, and this runs as a namespace-scope initializer
    // so it comes before any test reads them; the existing comment explains why that order
    // matters.
    return std::filesystem::path(pattern);
}();

// Rereads the whole log file on every call; if the file does not exist yet the stream fails,
// nothing is inserted and the result is an empty string.
std::string debug_log() {
    std::ifstream file(mesh_sync::_dlog_path());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines of the debug log written from now on.
class DebugLines {
public:
    // Records the log's length as an offset, so `text()` later returns only what was appended
    // after construction; this relies on the log only growing, because `substr` throws when the
    // offset passes the end.
    DebugLines() : _start(debug_log().size()) {}
    std::string text() const { return debug_log().substr(_start); }
    // A plain substring search, so an expected line also matches the start of a longer log line;
    // the tests use this to check only the first keys of a printed payload.
    bool has(const std::string& line) const { return text().find(line) != std::string::npos; }
    // For lines written after something the test can see happen.
    bool wait_for(const std::string& line) const {
        // The deadline is computed once, so this polls every 10 ms for at most about 10 s.
        for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
            if (has(line)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::size_t _start;
};

// Environment variables set for one test only.
class ScopedEnv {
public:
    // Keeps the pointer rather than a copy, so the name must outlive the object (the tests pass
    // literals); the destructor unsets the variable instead of restoring any earlier value.
    ScopedEnv(const char* name, const char* value) : _name(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(_name); }

private:
    const char* _name;
};

// The text that start fails with; empty when it succeeds.
std::string start_failure(MeshCoreTransport& transport) {
    // Only TransportError is turned into text; any other exception escapes and fails the test on
    // its own.
    try {
        transport.start();
    } catch (const TransportError& error) {
        return error.what();
    }
    return "";
}

// Each channel gets a secret from `hashtag_secret` of "#" plus the name exactly as given, blanks
// included, so a padded name like " CW " is padded in the secret too.
fake_radio::Options radio_with(std::vector<std::pair<std::size_t, std::string>> channels) {
    fake_radio::Options options;
    for (auto& [slot, name] : channels) {
        options.channels.push_back(
            {slot, fake_radio::Channel{name, meshcore::hashtag_secret("#" + name)}});
    }
    return options;
}

TEST(MeshCoreTransport, ConnectsOverTcpScansTheSlotsAndLogsTheSteps) {
    TestRadio radio(radio_with({{2, " CW "}}));
    DebugLines debug;
    MeshCoreTransport transport(radio.transport_options("CW"));
    transport.start();
    // Slot 2 is chosen although the configured slot was 0, as the log line below records, because
    // the scan found the name there.
    EXPECT_EQ(transport.channel, 2);
    EXPECT_EQ(transport.channel_problem, "");
    // Slot 0 shows as Public besides the added channel, and the padded " CW " is stored trimmed to
    // "CW".
    EXPECT_EQ(transport.channels, (MeshCoreTransport::Channels{{0, "Public"}, {2, "CW"}}));
    EXPECT_EQ(radio.trace_count("TCP client connected"), 1u);
    EXPECT_TRUE(
        debug.has("[MESHRX] TCP connect 127.0.0.1:" + std::to_string(radio.radio->tcp_port())));
    EXPECT_TRUE(debug.has("[MESHRX] single clean connect (radio assumed primed)"));
    EXPECT_TRUE(debug.has("[MESHRX] connected on attempt 1 (kept)"));
    EXPECT_TRUE(debug.has("[MESHRX] our channel 0: {'channel_idx': 0, 'channel_name': 'Public'"));
    EXPECT_TRUE(debug.has("[MESHRX] named channels: [[0, 'Public'], [2, 'CW']]"));
    EXPECT_TRUE(debug.has(
        "[MESHRX] channel 'CW' is slot 2 on this radio (was set to slot 0) - using slot 2"));
    // Forty slots answer, numbered 0 to 39, which is why slot 39's CHANNEL_INFO is the last one
    // checked below.
    EXPECT_TRUE(debug.has("[MESHRX] channel-table sync done (40 slots responded)"));
    EXPECT_TRUE(debug.has("[MESHFRAME] 1227"));  // CHANNEL_INFO of slot 39, raw
    EXPECT_TRUE(debug.has("[MESHEVT] CHANNEL_INFO payload={'channel_idx': 39"));
    transport.stop();
    EXPECT_TRUE(radio.wait_trace("TCP client gone", 1));
}

TEST(MeshCoreTransport, TheDebugLogHoldsNoChannelSecret) {
    TestRadio radio(radio_with({{2, "CW"}}));
    DebugLines debug;
    MeshCoreTransport transport(radio.transport_options("CW"));
    transport.start();
    // Each secret is looked for in both forms bytes take in the log, hex and quoted bytes, so a
    // leak in either format would be caught.
    for (const meshcore::ChannelSecret& secret :
         {meshcore::PUBLIC_CHANNEL_SECRET, meshcore::hashtag_secret("#CW")}) {
        const meshcore::Bytes bytes(secret.begin(), secret.end());
        EXPECT_FALSE(debug.has(meshcore::to_hex(bytes)));
        EXPECT_FALSE(debug.has(text_base::quote_bytes(bytes)));
    }
    EXPECT_TRUE(
        debug.has("[MESHRX] our channel 0: {'channel_idx': 0, 'channel_name': 'Public', "
                  "'channel_secret': '<hidden>'"));
    EXPECT_TRUE(
        debug.has("[MESHEVT] CHANNEL_INFO payload={'channel_idx': 2, 'channel_name': "
                  "'CW', 'channel_secret': '<hidden>'"));
    // The raw frame prints the name as a 32-byte zero-padded field: "CW" then 30 zero bytes, then
    // the `<hidden>` marker and the line end, which shows no secret bytes follow the marker.
    meshcore::Bytes name(32, 0);
    name[0] = 'C';
    name[1] = 'W';
    EXPECT_TRUE(debug.has("[MESHFRAME] 1202" + meshcore::to_hex(name) + "<hidden>\n"));
}

TEST(MeshCoreTransport, ChannelLookupByExactName) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::size_t, std::string>> channels;
        int configured;
        int expected;
        std::string problem;
    };
    // Appended to every message where the named channel was not found, whatever slot is used
    // instead.
    const std::string later = ". Sync will not work until it is added.";
    // Together the cases show that the lookup trims blanks on both sides, is case sensitive, takes
    // the lowest slot among duplicates ({5,CW},{3,CW} gives 3), and otherwise keeps the configured
    // slot, naming it in the problem only if that slot has a name (slot 4 "Net" versus an empty
    // slot 7).
    const Case cases[] = {
        {"blanks around the name", {{2, " CW "}}, 0, 2, ""},
        {"lower case only",
         {{2, "cw"}},
         0,
         0,
         "Channel 'CW' is not on this radio - using 'Public' instead" + later},
        {"two slots, the lower wins", {{5, "CW"}, {3, "CW"}}, 0, 3, ""},
        {"missing, configured slot named",
         {{4, "Net"}},
         4,
         4,
         "Channel 'CW' is not on this radio - using 'Net' instead" + later},
        {"missing, configured slot empty",
         {{4, "Net"}},
         7,
         7,
         "Channel 'CW' is not on this radio" + later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRadio radio(radio_with(c.channels));
        auto options = radio.transport_options(" CW ");
        // Set after `transport_options`, so it overrides whatever slot that helper put in.
        options.channel = c.configured;
        MeshCoreTransport transport(options);
        transport.start();
        // The requested name " CW " is stored trimmed, whichever case applies.
        EXPECT_EQ(transport.channel_name, "CW");
        EXPECT_EQ(transport.channel, c.expected);
        EXPECT_EQ(transport.channel_problem, c.problem);
    }
}

TEST(MeshCoreTransport, ConnectsOverASerialPty) {
    test_support::PtyPair ptys;
    fake_radio::Options radio_options = radio_with({{1, "CW"}});
    radio_options.serial_path = ptys.radio_end();
    TestRadio radio(std::move(radio_options));
    mesh_sync::MeshCoreOptions options;
    options.port = ptys.app_end();
    // An empty TCP port still parses to the 5000 fallback checked below; with no host set, the
    // serial port is what gets opened.
    options.tcp_port = "";  // no host: the serial port is used
    options.channel_name = "CW";
    MeshCoreTransport transport(options);
    Collector<std::string> heard;
    transport.on_receive = [&](const std::string& line) { heard.add(line); };
    transport.start();
    EXPECT_EQ(transport.tcp_port, 5000);
    EXPECT_EQ(transport.channel, 1);
    transport.send("v1|over serial");
    radio.say("W9XYZ", "CW", "hb1|W9XYZ|1");
    ASSERT_TRUE(heard.wait_count(1));
    EXPECT_EQ(heard.values()[0], "hb1|W9XYZ|1");
    ASSERT_TRUE(radio.wait_channel_sends(1));
    // The radio records the slot each text was sent on, so this proves the send went to the slot
    // found by the scan.
    EXPECT_EQ(radio.channel_sends()[0].text, "v1|over serial");
    EXPECT_EQ(radio.channel_sends()[0].slot, 1);
}

TEST(MeshCoreTransport, OverASerialPtyQueuedTextsArriveOnceAndSendsReportTheirOutcome) {
    test_support::PtyPair ptys;
    fake_radio::Options radio_options = radio_with({{1, "CW"}});
    radio_options.serial_path = ptys.radio_end();
    TestRadio radio(std::move(radio_options));
    // The radio holds this message until an app reads the port; it must arrive exactly once after
    // start, and the 500 ms wait at the end checks that it is not delivered a second time.
    radio.say("W9XYZ", "CW", "hb1|W9XYZ|away");  // before any app opened the port
    mesh_sync::MeshCoreOptions options;
    options.port = ptys.app_end();
    options.channel_name = "CW";
    MeshCoreTransport transport(options);
    Collector<std::string> heard;
    Collector<std::string> outcomes;
    transport.on_receive = [&](const std::string& line) { heard.add(line); };
    transport.on_sent = [&](const std::string& text, bool sent, const std::string& why) {
        outcomes.add(text + (sent ? " sent" : " not sent: " + why));
    };
    transport.start();
    ASSERT_TRUE(heard.wait_count(1));
    // Waiting until the radio's queue is drained keeps the start-up exchange apart from the two
    // sends whose outcomes are counted.
    ASSERT_TRUE(radio.wait_drained());
    transport.send("v1|acknowledged");
    ASSERT_TRUE(outcomes.wait_count(1));
    // With the radio muted, the send gets no reply and is reported as not sent, with the reason
    // no_event_received.
    radio.radio->set_faults({.mute = true});
    transport.send("v1|unanswered");
    ASSERT_TRUE(outcomes.wait_count(2));
    EXPECT_EQ(outcomes.values(),
              (std::vector<std::string>{"v1|acknowledged sent",
                                        "v1|unanswered not sent: no_event_received"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(heard.values(), std::vector<std::string>{"hb1|W9XYZ|away"});
}

TEST(MeshCoreTransport, TcpHostWinsOverSerialPortAndBadPortsGive5000) {
    // The host is trimmed and kept even though a serial port is also given, and an unreadable port
    // falls back to 5000.
    MeshCoreTransport both({.port = "/dev/ttyUSB9", .tcp_host = " 10.0.0.1 ", .tcp_port = "abc"});
    EXPECT_EQ(both.tcp_host, "10.0.0.1");
    EXPECT_EQ(both.tcp_port, 5000);
    // Empty, zero, trailing junk and values above 65535 all fall back to 5000, while surrounding
    // blanks are accepted, as " 5002 " shows.
    for (const char* text : {"", "0", "5001x", "70000"}) {
        EXPECT_EQ(MeshCoreTransport({.tcp_port = text}).tcp_port, 5000) << text;
    }
    EXPECT_EQ(MeshCoreTransport({.tcp_port = " 5002 "}).tcp_port, 5002);
}

TEST(MeshCoreTransport, TcpIsUsedWhenHostAndSerialPortAreBothSet) {
    TestRadio radio;
    auto options = radio.transport_options();
    // The bogus serial path is never opened; exactly one TCP connection reaches the radio.
    options.port = "/nonexistent/serial";
    MeshCoreTransport transport(options);
    transport.start();
    EXPECT_EQ(radio.trace_count("TCP client connected"), 1u);
}

TEST(MeshCoreTransport, BluetoothWithoutAnAdapterFailsAtOnceClearly) {
    DebugLines debug;
    MeshCoreTransport transport({.address = "AA:BB:CC:DD:EE:FF"});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(start_failure(transport),
              "No Bluetooth adapter found: connect the radio over USB or WiFi instead");
    // The one-second bound together with the missing "attempt 2" log line shows that start gives
    // up without any retry.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "no retries of a missing adapter";
    EXPECT_FALSE(debug.has("[MESHRX] connect attempt 2 failed; waiting"));
}

TEST(MeshCoreTransport, AMissingSerialPortIsSaidAtOnce) {
    MeshCoreTransport transport({.port = "/dev/ttyUSB9"});
    const auto began = std::chrono::steady_clock::now();
    // Start reports the missing path at once rather than retrying.
    EXPECT_EQ(start_failure(transport), "No such serial port: /dev/ttyUSB9");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

TEST(MeshCoreTransport, ALinkLostDuringTheScanFailsTheStartWithItsReason) {
    TestRadio radio;
    radio.radio->set_faults({.close_after = 10});  // APP_START, DEVICE_QUERY, then slot queries
    MeshCoreTransport transport(radio.transport_options());
    // The start error carries the link's own reason in parentheses.
    EXPECT_EQ(start_failure(transport), "radio link lost during the channel scan (tcp_disconnect)");
}

TEST(MeshCoreTransport, ALostLinkReachesTheOwnerOnceAndQueuedTextsAreReportedNotSent) {
    TestRadio radio;
    MeshCoreTransport transport(radio.transport_options());
    Collector<std::string> losses;
    Collector<std::string> outcomes;
    transport.on_link_lost = [&](const std::string& reason) { losses.add(reason); };
    transport.on_sent = [&](const std::string& text, bool sent, const std::string& why) {
        outcomes.add(text + (sent ? " sent" : " not sent: " + why));
    };
    transport.start();
    transport.send("v1|ONE|");
    ASSERT_TRUE(outcomes.wait_count(1));
    EXPECT_EQ(outcomes.values()[0], "v1|ONE| sent");
    radio.radio->close_link();
    ASSERT_TRUE(losses.wait_count(1));
    // Reported once with the link's reason; afterwards `link_lost()` stays true.
    EXPECT_EQ(losses.values(), std::vector<std::string>{"tcp_disconnect"});
    EXPECT_TRUE(transport.link_lost());
    transport.send("v1|TWO|");
    ASSERT_TRUE(outcomes.wait_count(2));
    // A send after the loss is not dropped silently: on_sent reports it with the reason
    // "disconnected".
    EXPECT_EQ(outcomes.values()[1], "v1|TWO| not sent: disconnected");
}

// Options for a port that was free a moment ago and now refuses.
mesh_sync::MeshCoreOptions refusing_port_options() {
    // The port comes from a radio that is destroyed at the end of the inner block, so connecting
    // to it afterwards is refused.
    std::uint16_t closed_port;
    {
        TestRadio radio;
        closed_port = radio.radio->tcp_port();
    }
    // A 10 ms retry wait keeps the run short if a retry were attempted, so the timing check below
    // measures the failure path itself.
    return {.tcp_host = "127.0.0.1", .tcp_port = std::to_string(closed_port), .retry_wait = 10ms};
}

// A refused connection will not be answered by trying again: said at once, in both modes.
TEST(MeshCoreTransport, NothingListeningFailsAtOnceSayingSo) {
    // Both HV_RECONNECT modes must fail the same way; a zero reconnect delay keeps the recycling
    // mode from settling first.
    for (const char* mode : {"0", "1"}) {
        SCOPED_TRACE(mode);
        ScopedEnv recycle("HV_RECONNECT", mode);
        ScopedEnv settle("HV_RECONNECT_DELAY", "0");
        DebugLines debug;
        const auto options = refusing_port_options();
        MeshCoreTransport transport(options);
        const auto began = Clock::now();
        EXPECT_EQ(start_failure(transport),
                  "nothing answers at 127.0.0.1:" + options.tcp_port + " (connection refused)");
        EXPECT_LT(Clock::now() - began, 1s);
        EXPECT_FALSE(debug.has("[MESHRX] connect attempt 1 failed; waiting"));
    }
}

TEST(MeshCoreTransport, SilentRadioTimesOutAndTheLateConnectionIsClosed) {
    fake_radio::Options options;
    // With one reply dropped, the 1 s connect timeout gives up well before the radio's 5 s, which
    // the 4 s bound below checks.
    options.faults.drop_replies = 1;  // the first APP_START goes unanswered (5 s)
    TestRadio radio(std::move(options));
    auto transport_options = radio.transport_options();
    transport_options.connect_timeout = 1;
    MeshCoreTransport transport(transport_options);
    const auto began = Clock::now();
    EXPECT_EQ(start_failure(transport), "radio did not connect within 1s");
    EXPECT_LT(Clock::now() - began, 4s);
    // The second attempt gets through, scans, and finds nobody waiting: it hangs up.
    ASSERT_TRUE(radio.wait_trace("TCP client connected", 2, 30s));
    ASSERT_TRUE(radio.wait_trace("TCP client gone", 2, 30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(radio.trace_count("TCP client connected"), 2u) << "it connected again";
    // A send after a failed start never reaches the radio.
    transport.send("v1|never");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(radio.channel_sends().empty());
}

TEST(MeshCoreTransport, RecycleModeConnectsTwiceWithASettleTime) {
    struct Case {
        const char* delay;
        std::chrono::milliseconds settle;
        const char* settling_line;
    };
    // The delay is read as seconds ("0.4" gives 400 ms); text that cannot be read, such as "soon",
    // falls back to 3.0 s, and start blocks for at least that long between its two connections.
    const Case cases[] = {
        {"0.4", 400ms, "[MESHRX] settling 0.4s before reconnect"},
        {"soon", 3s, "[MESHRX] settling 3.0s before reconnect"},  // unreadable: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        TestRadio radio;
        ScopedEnv recycle("HV_RECONNECT", "1");
        ScopedEnv settle("HV_RECONNECT_DELAY", c.delay);
        DebugLines debug;
        MeshCoreTransport transport(radio.transport_options());
        const auto began = Clock::now();
        transport.start();
        EXPECT_GE(Clock::now() - began, c.settle);
        EXPECT_EQ(radio.trace_count("TCP client connected"), 2u);
        EXPECT_TRUE(debug.has("[MESHRX] first connect OK -> disconnecting to re-prime"));
        EXPECT_TRUE(debug.has(c.settling_line));
        EXPECT_TRUE(debug.has("[MESHRX] reconnected on attempt 1 (kept)"));
    }
}

TEST(MeshCoreTransport, BurstLeavesInOrderAtLeast300msApart) {
    TestRadio radio(radio_with({{1, "CW"}}));
    MeshCoreTransport transport(radio.transport_options("CW"));
    transport.start();
    // Created after start, so only log lines from the sends are considered.
    DebugLines debug;
    for (int i = 1; i <= 10; ++i) transport.send("v1|text " + std::to_string(i));
    // Ten texts paced at least 300 ms apart need at least 9 × 300 ms = 2.7 s, plus the radio's
    // replies, hence the generous 30 s wait.
    ASSERT_TRUE(radio.wait_channel_sends(10, 30s));
    const auto sends = radio.channel_sends();
    ASSERT_EQ(sends.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sends[i].text, "v1|text " + std::to_string(i + 1));
        EXPECT_EQ(sends[i].slot, 1);
        if (i == 0) continue;
        ASSERT_TRUE(sends[i - 1].answered);
        // Measured on the radio: from its answer to the previous send to the next frame.
        EXPECT_GE(sends[i].received - *sends[i - 1].answered, 300ms) << "text " << i + 1;
    }
    EXPECT_TRUE(debug.has("[MESHTX] queue ch=1: v1|text 1"));
    // Waited for rather than checked at once, because the "sent" line can be written after the
    // radio has already recorded the frame.
    EXPECT_TRUE(debug.wait_for("[MESHTX] sent: v1|text 10"));
}

TEST(MeshCoreTransport, SendBeforeStartAndAfterStopIsDropped) {
    TestRadio radio;
    MeshCoreTransport transport(radio.transport_options());
    transport.send("v1|too early");
    transport.start();
    transport.send("v1|in time");
    ASSERT_TRUE(radio.wait_channel_sends(1));
    transport.stop();
    transport.send("v1|too late");
    // The pause is longer than the 300 ms pacing, so a late send that had been queued would have
    // shown up.
    std::this_thread::sleep_for(400ms);
    const auto sends = radio.channel_sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].text, "v1|in time");
}

TEST(MeshCoreTransport, FailedSendIsLoggedAndTheNextStillGoes) {
    TestRadio radio;
    MeshCoreTransport transport(radio.transport_options());
    transport.start();
    // Draining first makes the dropped reply fall on the first send below rather than on start-up
    // traffic.
    ASSERT_TRUE(radio.wait_drained());
    DebugLines debug;
    radio.radio->set_faults({.drop_replies = 1});
    transport.send("v1|unanswered");
    transport.send("v1|answered");
    // Both frames reach the radio: only the reply to the first is dropped, and the worker logs the
    // error and moves on to the next text.
    ASSERT_TRUE(radio.wait_channel_sends(2, 20s));
    EXPECT_TRUE(debug.wait_for("[MESHTX] sent: v1|answered"));
    EXPECT_TRUE(debug.has("[MESHTX] worker error: {'reason': 'no_event_received'}"));
    EXPECT_FALSE(debug.has("[MESHTX] sent: v1|unanswered"));
}

TEST(MeshCoreTransport, ReceivedTextsAreCutAtTheEarliestMarker) {
    TestRadio radio;
    MeshCoreTransport transport(radio.transport_options());
    Collector<std::string> heard;
    transport.on_receive = [&](const std::string& line) { heard.add(line); };
    transport.start();
    // A text with no marker is dropped; the others keep everything from the earliest marker on, so
    // the chat keeps its later "v1|" and the note loses its prefix.
    radio.say("W9XYZ", "Public", "no marker here");
    radio.say("W9XYZ", "Public", "v1|5|T1|1700000000|IN|||W9XYZ|1");
    radio.say("W9XYZ", "Public", "chat1|W9XYZ|hi v1|later");
    // The sender's name, spaces included, has no effect on how the text is cut.
    radio.say("Mary Lou", "Public", "note: hb1|T2|1700000001");
    ASSERT_TRUE(heard.wait_count(3));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(heard.values(),
              (std::vector<std::string>{"v1|5|T1|1700000000|IN|||W9XYZ|1",
                                        "chat1|W9XYZ|hi v1|later", "hb1|T2|1700000001"}));
}

TEST(MeshCoreTransport, StopEndsPromptlyAndTwiceIsHarmless) {
    TestRadio radio;
    MeshCoreTransport transport(radio.transport_options());
    transport.start();
    const auto began = Clock::now();
    transport.stop();
    transport.stop();
    // Two stops in a row finish within the bound, and the radio sees exactly one client go.
    EXPECT_LT(Clock::now() - began, 10s);
    EXPECT_TRUE(radio.wait_trace("TCP client gone", 1));
    MeshCoreTransport never_started;
    // Stop on a transport that never started returns without error.
    never_started.stop();
}

}  // namespace
}  // namespace radio_testing
