// GatewayTransport: the line identities, the crossing rules on recording legs, and a gateway
// between a bus-file mesh and the real relay-server.
#include "transports/gateway_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "eventually.h"
#include "line_collector.h"
#include "listening_process.h"
#include "scratch_dir.h"
#include "transports/cell_transport.h"
#include "transports/fake_mesh.h"

namespace {

using namespace mesh_sync;
using test_support::eventually;

// Identity depends on the kind of line. v1 and v2 use station and number, so an edited re-send of
// "v1|Brew|7" has the same identity. chat1 uses its message id, and hb1 and dg1 use a hash of the
// whole line. The table also shows the field-count rules: v1 needs exactly 10 fields, chat1 needs
// a non-empty id and text, and hb1 takes exactly 4.
TEST(WireIdentity, NamesEachKindOfLineByWhatItCarries) {
    const std::string heartbeat = "hb1|Finish|4|0917db68";
    // printf 'hb1|Finish|4|0917db68' | sha1sum
    const std::string digest = "dg1|Aid 1||q|" + std::string(64, '0');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"v1|Brew|7|1700000000|1234|Beer \\p Garden|2:30 PM||1|needs\\nwater", "v1:Brew:7"},
        {"v1|Brew|7|1700000999|1234|Tent|||1|edited later", "v1:Brew:7"},
        {"v1|Brew|7|1700000000|1234|Tent|||1", std::nullopt},  // 9 fields
        {"v1|a|1|2|3|4|5|6|7|8|9", std::nullopt},              // 11 fields
        {"chat1|Aid|Finish|m42|hello", "chat1:m42"},
        {"chat1|Aid|Finish|m42|hello|more", "chat1:m42"},
        {"chat1|Aid|Finish||hello", std::nullopt},
        {"chat1|Aid|Finish|m42", std::nullopt},
        {heartbeat, "hb1:93a7b37013ac220e"},
        {"hb1|Finish|4|0917db68|x", std::nullopt},
        {"v2|Aid 1|17|104|t|Aid 1|1700000000||03:09:04|", "v2:Aid 1:17"},
        {"v2|Aid 1|17|104|c||1700000000|Start|re-sent|", "v2:Aid 1:17"},
        {"v2|a|b", std::nullopt},
        {digest, "dg1:c42269f4bd8afe81"},
        {"dg1|Aid 1||q", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, identity] : cases) EXPECT_EQ(wire_identity(line), identity) << line;
}

// A leg that records what it is given and lets the test play what it hears.
struct RecordingLeg : Transport {
    void start() override {
        if (refuse_start) throw TransportError("radio did not respond to connect");
        started = true;
    }
    void send(const std::string& text) override {
        if (refuse_send) throw std::runtime_error("link down");
        sent.push_back(text);
    }
    void stop() override { stopped = true; }
    std::size_t max_line_bytes() const override { return limit; }
    void hear(const std::string& line) { on_receive(line); }

    bool refuse_start = false;
    bool refuse_send = false;
    bool started = false;
    bool stopped = false;
    std::vector<std::string> sent;
    std::size_t limit = 1000;
};

// The legs are shared pointers so the test keeps a handle on each while the gateway holds them.
// They are declared before gateway so both exist when it is constructed.
struct Legs {
    Legs() { gateway.on_receive = up.sink(); }
    std::shared_ptr<RecordingLeg> cell = std::make_shared<RecordingLeg>();
    std::shared_ptr<RecordingLeg> mesh = std::make_shared<RecordingLeg>();
    GatewayTransport gateway{cell, mesh};
    LineCollector up;
};

const std::string CHECK_IN = "v1|Aid 1|3|1700000000|12|Aid 1|08:00|||";

TEST(GatewayRules, EachLineCrossesOnceInEitherDirection) {
    Legs legs;
    legs.gateway.start();
    // Four copies of one check-in on the mesh cross once: one goes up and one goes to the cell
    // leg.
    for (int repeat = 0; repeat < 4; ++repeat) legs.mesh->hear(CHECK_IN);
    legs.cell->hear("chat1|Finish|Aid 1|m7|soup ready");
    // The chat came from the cell leg and went to the mesh; when the mesh repeats it, it is
    // recognised and dropped.
    legs.mesh->hear("chat1|Finish|Aid 1|m7|soup ready");  // the mesh brings it back
    // Lines without a recognised identity are dropped in both directions rather than forwarded.
    legs.mesh->hear("Aid 1: hello without a marker");
    legs.cell->hear("hb1|Finish|4");  // no identity

    EXPECT_EQ(legs.up.lines(),
              (std::vector<std::string>{CHECK_IN, "chat1|Finish|Aid 1|m7|soup ready"}));
    EXPECT_EQ(legs.cell->sent, (std::vector<std::string>{CHECK_IN}));
    EXPECT_EQ(legs.mesh->sent, (std::vector<std::string>{"chat1|Finish|Aid 1|m7|soup ready"}));
}

TEST(GatewayRules, OwnSendsGoToBothLegsAndTheirEchoesAreDropped) {
    Legs legs;
    legs.gateway.start();
    legs.gateway.send(CHECK_IN);
    // An empty line reaches neither leg.
    legs.gateway.send("");
    // The mesh echoing the gateway's own send is neither delivered up nor forwarded to the cell.
    legs.mesh->hear(CHECK_IN);
    EXPECT_EQ(legs.mesh->sent, (std::vector<std::string>{CHECK_IN}));
    EXPECT_EQ(legs.cell->sent, (std::vector<std::string>{CHECK_IN}));
    EXPECT_TRUE(legs.up.lines().empty());
}

TEST(GatewayRules, HeartbeatsAndDigestsCrossAgainOnlyAfterTheirTimeToLive) {
    for (const std::string& state :
         {std::string("hb1|Finish|4|0917db68"), "dg1|Finish|3|r|" + std::string(64, 'f')}) {
        Legs legs;
        double now = 1000.0;
        // A fake clock lets the test move time in steps. A heartbeat or digest is blocked 30 s
        // after it first crossed and crosses again at 61 s, once more only.
        legs.gateway.clock = [&] { return now; };
        legs.gateway.start();
        legs.mesh->hear(state);
        now += 30;
        legs.mesh->hear(state);
        now += 31;  // 61 s after it first crossed
        legs.mesh->hear(state);
        legs.mesh->hear(state);
        now += 3600;
        legs.mesh->hear(CHECK_IN);
        legs.mesh->hear(CHECK_IN);  // other lines are remembered for good
        EXPECT_EQ(legs.cell->sent, (std::vector<std::string>{state, state, CHECK_IN})) << state;
    }
}

TEST(GatewayRules, TheSeenMapIsPrunedAboveItsLimit) {
    Legs legs;
    double now = 0.0;
    legs.gateway.clock = [&] { return now; };
    legs.gateway.start();
    // Expired heartbeats make room: the check-ins are still remembered afterwards.
    for (std::size_t i = 0; i < GatewayTransport::_SEEN_MAX / 2; ++i) {
        legs.gateway.send("hb1|S" + std::to_string(i) + "|1|x");
        legs.gateway.send("v1|S|" + std::to_string(i) + "|1|1|t|||1|");
    }
    now += 61;
    legs.gateway.send("v1|S|last|1|1|t|||1|");  // now one over the limit
    legs.gateway.send("v1|S|next|1|1|t|||1|");  // so the expired heartbeats go first
    // The check-in survived the pruning, so its repeat is still dropped.
    legs.mesh->hear("v1|S|0|1|1|t|||1|");
    EXPECT_TRUE(legs.up.lines().empty());

    // Only permanent entries over the limit: the map is emptied, and old lines cross once more.
    for (std::size_t i = 0; i <= GatewayTransport::_SEEN_MAX; ++i) {
        legs.gateway.send("chat1|S|R|id" + std::to_string(i) + "|x");
    }
    legs.mesh->hear("v1|S|0|1|1|t|||1|");
    EXPECT_EQ(legs.up.lines().size(), 1u);
}

TEST(GatewayRules, AFailingLegDoesNotKeepTheOther) {
    Legs legs;
    legs.gateway.start();
    legs.mesh->refuse_send = true;
    // The mesh leg throws, but the cell leg still receives the line, and the mesh's error text is
    // kept in last_error.
    legs.gateway.send(CHECK_IN);
    EXPECT_EQ(legs.cell->sent, (std::vector<std::string>{CHECK_IN}));
    EXPECT_EQ(legs.gateway.last_error(), "link down");

    legs.cell->hear("chat1|Finish|Aid 1|m9|x");  // delivered up though the mesh refuses it
    EXPECT_EQ(legs.up.lines().size(), 1u);
}

TEST(GatewayRules, ARelayLineTooLongForTheRadioIsNotRebroadcast) {
    Legs legs;
    legs.mesh->limit = 40;
    // The gateway reports the mesh leg's line limit as its own.
    EXPECT_EQ(legs.gateway.max_line_bytes(), 40u);
    legs.gateway.start();
    const std::string chat = "chat1|Finish|Aid 1|m9|a message longer than the radio carries";
    // The over-long chat is delivered up but is not sent to the radio; last_error names the limit
    // instead.
    legs.cell->hear(chat);
    EXPECT_EQ(legs.up.lines(), (std::vector<std::string>{chat}));
    EXPECT_TRUE(legs.mesh->sent.empty());
    EXPECT_NE(legs.gateway.last_error().find("more than it carries whole (40)"), std::string::npos)
        << legs.gateway.last_error();
}

TEST(GatewayRules, StartsTheMeshFirstAndStopsItLast) {
    Legs legs;
    legs.mesh->refuse_start = true;
    // The mesh leg starts first, so its failure leaves the cell leg unstarted. stop still reaches
    // both legs.
    EXPECT_THROW(legs.gateway.start(), TransportError);
    EXPECT_FALSE(legs.cell->started);
    legs.gateway.stop();
    EXPECT_TRUE(legs.cell->stopped);
    EXPECT_TRUE(legs.mesh->stopped);
}

TEST(GatewayRules, RadioQuestionsGoToTheMeshLegAndRelayOnesToTheRelayLeg) {
    Legs legs;
    EXPECT_EQ(legs.gateway.mesh_as<RecordingLeg>(), legs.mesh.get());
    EXPECT_EQ(&mesh_side(legs.gateway), legs.mesh.get());
    // A gateway nested as another gateway's mesh leg, held by a no-op deleter so the outer gateway
    // does not delete a stack object. mesh_side unwraps both levels down to the same radio leg.
    GatewayTransport outer(std::make_shared<RecordingLeg>(),
                           std::shared_ptr<Transport>(&legs.gateway, [](Transport*) {}));
    EXPECT_EQ(&mesh_side(outer), legs.mesh.get());
    EXPECT_EQ(&mesh_side(*legs.mesh), legs.mesh.get());
    EXPECT_FALSE(legs.gateway.online());  // the relay leg is no CellTransport
    // Relay-side questions go to the relay leg; a RecordingLeg answers station_count with 0.
    EXPECT_EQ(legs.gateway.station_count(), 0);
    EXPECT_TRUE(legs.gateway.wants_heartbeat);
}

// The real thing: a bus-file mesh with a field station on it, the gateway, and a station that
// only has the relay.
class GatewayAcrossBuses : public ::testing::Test {
protected:
    // Starts all three transports after every member is built, and stops them in reverse order.
    // The relay process is destroyed only after the transports are stopped.
    GatewayAcrossBuses() {
        field->on_receive = heard_in_field.sink();
        gateway.on_receive = heard_at_gateway.sink();
        remote.on_receive = heard_remote.sink();
        field->start();
        gateway.start();
        remote.start();
    }
    ~GatewayAcrossBuses() override {
        remote.stop();
        gateway.stop();
        field->stop();
    }

    // Counts copies of one line in a snapshot of what the collector holds, so a duplicate delivery
    // shows as 2.
    static std::size_t count(LineCollector& collector, const std::string& line) {
        const auto lines = collector.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Time for any wrongly forwarded copy to show up.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }

    // Short poll and batch timings keep relay round trips well inside the tests' waits.
    static constexpr HttpTiming FAST{.poll = 0.1, .batch_max = 25, .batch_wait = 0.2};
    ScratchDir dir;
    // A real relay-server process with its database inside the scratch directory, which is removed
    // with the fixture.
    test_support::RelayServerProcess relay{RELAY_SERVER_BIN, dir / "relay.db"};
    // field and the gateway's mesh leg tail the same bus file, so each hears what the other
    // writes.
    std::shared_ptr<FakeMesh> field = std::make_shared<FakeMesh>(dir / "bus.txt", 0.05);
    std::shared_ptr<CellTransport> gateway_cell =
        std::make_shared<CellTransport>(CellOptions{.agency = "NPS",
                                                    .event = "Spring Relay",
                                                    .station = "Gateway",
                                                    .url = relay.url(),
                                                    .timing = FAST});
    GatewayTransport gateway{gateway_cell, std::make_shared<FakeMesh>(dir / "bus.txt", 0.05)};
    // This station reaches the others only through the relay.
    CellTransport remote{{.agency = "NPS",
                          .event = "Spring Relay",
                          .station = "Remote",
                          .url = relay.url(),
                          .timing = FAST}};
    LineCollector heard_in_field, heard_at_gateway, heard_remote;
};

TEST_F(GatewayAcrossBuses, AMeshLineCrossesOnceHoweverManyRepeats) {
    // Three copies on the bus reach the relay-only station once, and the gateway's own listener
    // once.
    for (int repeat = 0; repeat < 3; ++repeat) field->send(CHECK_IN);
    ASSERT_TRUE(heard_remote.wait_for(1));
    settle();
    EXPECT_EQ(count(heard_remote, CHECK_IN), 1u);
    EXPECT_EQ(count(heard_at_gateway, CHECK_IN), 1u);
    // online reflects the relay leg, which is a CellTransport here and has reached the relay.
    EXPECT_TRUE(gateway.online());
}

TEST_F(GatewayAcrossBuses, ARelayLineReachesTheMeshOnceAndDoesNotComeBack) {
    const std::string chat = "chat1|Remote|Aid 1|r1|road closed";
    remote.send(chat);
    ASSERT_TRUE(eventually([&] { return count(heard_in_field, chat) == 1; }));
    settle();
    EXPECT_EQ(count(heard_in_field, chat), 1u);
    EXPECT_EQ(count(heard_at_gateway, chat), 1u);
    // The chat reaches the field bus once and is not forwarded back to the relay, so the sender
    // never hears its own line.
    EXPECT_EQ(count(heard_remote, chat), 0u);
}

TEST_F(GatewayAcrossBuses, TheGatewaysOwnSendIsNotEchoedBack) {
    // The gateway's own send reaches both sides, and its echoes from the bus and the relay are not
    // delivered to the gateway's listener.
    gateway.send(CHECK_IN);
    ASSERT_TRUE(eventually([&] {
        return count(heard_remote, CHECK_IN) == 1 && count(heard_in_field, CHECK_IN) == 1;
    }));
    settle();
    EXPECT_EQ(count(heard_remote, CHECK_IN), 1u);
    EXPECT_EQ(count(heard_at_gateway, CHECK_IN), 0u);
}

TEST_F(GatewayAcrossBuses, AHeartbeatCrossesAgainAfter61Seconds) {
    // Atomic because the test thread advances the time while the transports' threads may call the
    // clock.
    std::atomic<double> now{5000.0};
    gateway.clock = [&] { return now.load(); };
    const std::string heartbeat = "hb1|Aid 1|4|0917db68";
    field->send(heartbeat);
    ASSERT_TRUE(eventually([&] { return count(heard_remote, heartbeat) == 1; }));
    field->send(heartbeat);
    settle();
    EXPECT_EQ(count(heard_remote, heartbeat), 1u);
    now = now + 61.0;
    field->send(heartbeat);
    ASSERT_TRUE(eventually([&] { return count(heard_remote, heartbeat) == 2; }));
}

}  // namespace
