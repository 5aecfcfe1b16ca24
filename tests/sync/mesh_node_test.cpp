#include "sync/mesh_node.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/mesh_event.h"

namespace mesh_sync {
namespace {

// Keeps every line handed to send; can be told to fail.
class CapturingTransport : public Transport {
public:
    void start() override {}
    void send(const std::string& text) override {
        if (fail) throw std::runtime_error("link down");
        lines.push_back(text);
    }
    std::size_t max_line_bytes() const override { return limit; }
    std::vector<std::string> lines;
    bool fail = false;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
};

class Node : public ::testing::Test {
protected:
    Node() {
        table["200"].set("Name", "Okafor");
        table["201"];
        clock.now_ms = [this] { return now_ms; };
        clock.sleep = [this](double seconds) { pauses.push_back(seconds); };
    }
    MeshNode& node(std::string station = "Z") {
        nodes.emplace_back(std::make_unique<MeshNode>(
            station, table, transport,
            [this](const std::string& bib, const std::string& origin) {
                updates.push_back(bib + " " + origin);
            },
            true,
            [this](const std::string& station, std::int64_t count, const std::string& sum) {
                heartbeats.push_back(station + " " + std::to_string(count) + " " + sum);
            },
            clock));
        return *nodes.back();
    }
    BibRow& row() { return *table.find("200"); }
    MeshEvent last_sent() { return parse(transport.lines.back()); }

    BibTable table;
    CapturingTransport transport;
    SyncClock clock;
    std::int64_t now_ms = 1'700'000'000'999;
    std::vector<double> pauses;
    std::vector<std::string> updates;
    std::vector<std::string> heartbeats;
    std::vector<std::unique_ptr<MeshNode>> nodes;
};

TEST_F(Node, LocalChangeWritesStampsNumbersAndSends) {
    MeshNode& z = node();
    EXPECT_TRUE(z.local_change("200", "Tent 1", "08:00", "", std::string(80, 'x')));
    ASSERT_EQ(transport.lines.size(), 1u);
    EXPECT_EQ(last_sent(), (MeshEvent{"Z", now_ms, 1'700'000'000, "200", "Tent 1", "08:00", "",
                                      std::string(50, 'x'), true}));
    EXPECT_EQ(row().get(COL_COMMENT), std::string(50, 'x'));
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row().get("Name"), "Okafor");
    EXPECT_EQ(row()._ts, 1'700'000'000);
    EXPECT_EQ(row()._ts_station, "Z");
    EXPECT_EQ(updates, (std::vector<std::string>{"200 local"}));
    EXPECT_EQ(z.seq, now_ms);
    EXPECT_TRUE(z.seen.contains("Z", now_ms));
}

TEST_F(Node, CommentCapCountsCharactersNotBytes) {
    std::string comment;
    for (int i = 0; i < 60; ++i) comment += "ü";
    MeshNode& z = node();
    z.local_change("200", "T", "08:00", "", comment);
    EXPECT_EQ(last_sent().comment, comment.substr(0, 100));
    EXPECT_EQ(row().get(COL_COMMENT), comment.substr(0, 100));
    // A comment stored whole (from a peer or a file) goes out capped on a resend.
    row().set(COL_COMMENT, comment);
    z.resend("200");
    EXPECT_EQ(last_sent().comment, comment.substr(0, 100));
}

// The line must fit the link: the comment gives way a whole character at a time.
TEST_F(Node, TheCommentIsShortenedWholeUntilTheLineFits) {
    MeshNode& z = node();
    const std::string comment = "a|\xE2\x82\xAC\xC3\xBC|b";  // "|" escapes to two bytes
    const std::string head =
        serialize({"Z", now_ms, 1'700'000'000, "200", "T", "08:00", "", "", true});
    struct Case {
        std::size_t room;  // bytes left after the line without comment
        std::string sent;
    };
    for (const Case& c :
         {Case{11, comment}, Case{10, "a|\xE2\x82\xAC\xC3\xBC|"}, Case{8, "a|\xE2\x82\xAC\xC3\xBC"},
          Case{7, "a|\xE2\x82\xAC"}, Case{4, "a|"}, Case{2, "a"}, Case{0, ""}}) {
        transport.limit = head.size() + c.room;
        now_ms += 1000;
        ASSERT_TRUE(z.local_change("200", "T", "08:00", "", comment)) << c.room;
        EXPECT_LE(transport.lines.back().size(), transport.limit) << c.room;
        EXPECT_EQ(last_sent().comment, c.sent) << c.room;
        EXPECT_EQ(row().get(COL_COMMENT), c.sent) << c.room;
    }
    // Comments off: the row keeps the whole comment, the line carries none.
    z.send_comments = false;
    EXPECT_TRUE(z.local_change("200", "T", "08:00", "", comment));
    EXPECT_EQ(row().get(COL_COMMENT), comment);

    // Too long without any comment: nothing is written, numbered or sent.
    const std::size_t sent = transport.lines.size();
    const std::int64_t last = z.seq;
    transport.limit = head.size() - 1;
    EXPECT_THROW(z.local_change("200", "Other", "08:00", "", "x"), LineTooLong);
    EXPECT_THROW(z.resend("200"), LineTooLong);
    EXPECT_FALSE(z.send_chat("ALL", std::string(200, 'c')));
    EXPECT_EQ(row().get(COL_TENT), "T");
    EXPECT_EQ(z.seq, last);
    EXPECT_EQ(transport.lines.size(), sent);
}

TEST_F(Node, CommentsOffKeepTheCommentLocal) {
    MeshNode& z = node();
    z.send_comments = false;
    z.local_change("200", "Tent 1", "08:00", "09:00", "private note here");
    EXPECT_FALSE(last_sent().csend);
    EXPECT_EQ(last_sent().comment, "");
    EXPECT_EQ(row().get(COL_COMMENT), "private note here");
    z.resend("200");
    EXPECT_FALSE(last_sent().csend);
    EXPECT_EQ(last_sent().comment, "");
}

TEST_F(Node, UnknownBibSendsNothingAndKeepsTheNumber) {
    MeshNode& z = node();
    EXPECT_FALSE(z.local_change("999999", "T", "08:00", ""));
    EXPECT_FALSE(z.resend("999999"));
    EXPECT_TRUE(transport.lines.empty());
    EXPECT_EQ(z.seq, 0);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(table.size(), 2u);
}

// Peers holding the row's current version must accept the next local edit as newer.
TEST_F(Node, EditsInOneSecondOrBehindAPeersClockStillWin) {
    MeshNode& z = node();
    z.local_change("200", "Tent 1", "08:00", "");
    z.local_change("200", "Tent 1", "08:00", "08:01");
    EXPECT_EQ(last_sent().ts, 1'700'000'001);
    row()._ts = 1'700'000'500;  // a peer with a fast clock wrote last
    row()._ts_station = "A";
    z.local_change("200", "Tent 2", "08:00", "08:02");
    EXPECT_EQ(last_sent().ts, 1'700'000'501);

    BibTable far;
    far["200"]._ts = 1'700'000'500;
    far["200"]._ts_station = "A";
    SeenSet far_seen;
    EXPECT_TRUE(merge_event(far, far_seen, last_sent()).applied);
}

// Numbers follow the clock in milliseconds and still grow by one within a millisecond.
TEST_F(Node, EventNumbersFollowTheClockAndOnlyGrow) {
    MeshNode& z = node();
    z.local_change("200", "T", "08:00", "");
    z.local_change("200", "T", "08:01", "");
    now_ms -= 60'000;  // the clock was set back
    z.resend("200");
    now_ms += 120'000;
    z.resend("200");
    std::vector<std::int64_t> numbers;
    for (const auto& line : transport.lines) numbers.push_back(parse(line).seq);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{now_ms - 60'000, now_ms - 59'999, now_ms - 59'998,
                                                  now_ms}));
}

// A station restarted mid-race keeps nothing; its peer still holds every key of the first run.
TEST_F(Node, ARestartedNodesEditsAreNewToAPeerHoldingTheEarlierRun) {
    BibTable peer_table = table;
    CapturingTransport peer_link;
    MeshNode peer("Finish", peer_table, peer_link, {}, true, {}, clock);
    {
        MeshNode first_run("Z", table, transport, {}, true, {}, clock);
        for (const char* bib : {"200", "201"}) first_run.local_change(bib, "Aid 1", "08:00", "");
        now_ms += 1;
        first_run.resend_all(0);
        for (const auto& line : transport.lines) peer._on_text(line);
    }
    now_ms += 5'000;  // the restart
    transport.lines.clear();
    BibTable restarted_table = table;
    MeshNode second_run("Z", restarted_table, transport, {}, true, {}, clock);
    second_run.local_change("200", "Aid 1", "08:00", "08:20", "left");
    second_run.local_change("201", "Aid 1", "08:00", "08:25");
    for (const auto& line : transport.lines) peer._on_text(line);
    EXPECT_EQ(peer_table.find("200")->get(COL_OUTTIME), "08:20");
    EXPECT_EQ(peer_table.find("200")->get(COL_COMMENT), "left");
    EXPECT_EQ(peer_table.find("201")->get(COL_OUTTIME), "08:25");
}

// A line stamped at the end of time must neither win the bib nor overflow the next edit.
TEST_F(Node, AFarFutureStampIsRefusedOnceAndCannotFreezeTheBib) {
    MeshNode& z = node();
    std::vector<std::string> diagnostics;
    z.on_diagnostic = [&](const std::string& line) { diagnostics.push_back(line); };
    const std::int64_t now_s = now_ms / 1000;
    for (const std::int64_t ts : {std::int64_t{9'223'372'036'854'775'807}, now_s + 86'401}) {
        const std::string forged = serialize({"Q", ts, ts, "200", "Pinned", "", "", "", true});
        z._on_text(forged);
        z._on_text(forged);
    }
    EXPECT_EQ(diagnostics.size(), 2u);
    EXPECT_NE(diagnostics.front().find("9223372036854775807"), std::string::npos);
    EXPECT_EQ(row().get(COL_TENT), "");
    z._on_text(serialize({"Q", 1, now_s + 86'400, "200", "Ahead", "", "", "", true}));
    EXPECT_EQ(row().get(COL_TENT), "Ahead");  // a day ahead is still taken

    z.local_change("200", "Aid 2", "09:00", "");
    BibTable peer;
    peer["200"]._ts = now_s + 86'400;
    peer["200"]._ts_station = "Q";
    SeenSet peer_seen;
    EXPECT_TRUE(merge_event(peer, peer_seen, last_sent()).applied);

    // A row already at the largest stamp keeps it rather than wrapping to the smallest.
    row()._ts = std::numeric_limits<std::int64_t>::max();
    row()._ts_station = "A";
    z.local_change("200", "Aid 3", "09:10", "");
    EXPECT_EQ(last_sent().ts, std::numeric_limits<std::int64_t>::max());
}

TEST_F(Node, ResendCarriesTheStoredVersionUnderAFreshNumber) {
    MeshNode& z = node();
    z.local_change("200", "Tent 2", "10:15", "");
    now_ms += 3'600'000;
    updates.clear();
    transport.lines.clear();
    EXPECT_TRUE(z.resend("200"));
    ASSERT_EQ(transport.lines.size(), 1u);
    const MeshEvent resent = last_sent();
    EXPECT_EQ(resent,
              (MeshEvent{"Z", now_ms, 1'700'000'000, "200", "Tent 2", "10:15", "", "", true}));
    EXPECT_TRUE(updates.empty());

    // It fills a gap on a station that lacks the record...
    BibTable fresh;
    fresh["200"];
    SeenSet fresh_seen;
    EXPECT_TRUE(merge_event(fresh, fresh_seen, resent).applied);
    EXPECT_EQ(fresh.find("200")->get(COL_INTIME), "10:15");
    // ...and never overwrites a newer edit there.
    BibTable newer;
    newer["200"].set(COL_INTIME, "11:00");
    newer["200"]._ts = resent.ts + 50;
    newer["200"]._ts_station = "Far";
    SeenSet newer_seen;
    EXPECT_EQ(merge_event(newer, newer_seen, resent).reason, "stale");
    EXPECT_EQ(newer.find("200")->get(COL_INTIME), "11:00");
}

TEST_F(Node, ResendOfANeverStampedRowStampsItNow) {
    MeshNode& z = node();
    row().set(COL_INTIME, "07:00");
    EXPECT_TRUE(z.resend("200"));
    EXPECT_EQ(row()._ts, 1'700'000'000);
    EXPECT_EQ(row()._ts_station, "Z");
    EXPECT_EQ(last_sent().ts, 1'700'000'000);
    EXPECT_EQ(last_sent().intime, "07:00");
}

TEST_F(Node, ResendAllSendsProcessedRowsInTableOrderWithPauses) {
    table["202"].set(COL_OUTTIME, "12:00");
    table["203"].set(COL_INTIME, "  ");
    table["204"].set(COL_INTIME, "09:00");
    row().set(COL_INTIME, "08:00");
    MeshNode& z = node();
    EXPECT_EQ(z.resend_all(), 3);
    std::vector<std::string> bibs;
    for (const auto& line : transport.lines) bibs.push_back(parse(line).bib);
    EXPECT_EQ(bibs, (std::vector<std::string>{"200", "202", "204"}));
    EXPECT_EQ(pauses, (std::vector<double>{0.05, 0.05}));
    pauses.clear();
    EXPECT_EQ(z.resend_all(0), 3);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(Node, FailingSendReachesTheCallerAfterTheRowIsWritten) {
    table["202"].set(COL_INTIME, "09:00");
    row().set(COL_INTIME, "08:00");
    MeshNode& z = node();
    transport.fail = true;
    EXPECT_THROW(z.local_change("200", "Tent 5", "08:00", ""), std::runtime_error);
    EXPECT_EQ(row().get(COL_TENT), "Tent 5");
    EXPECT_EQ(z.seq, now_ms);
    EXPECT_TRUE(z.seen.contains("Z", now_ms));
    EXPECT_TRUE(updates.empty());
    EXPECT_THROW(z.resend("200"), std::runtime_error);
    EXPECT_THROW(z.resend_all(), std::runtime_error);
    EXPECT_EQ(z.seq, now_ms + 2);  // the run ended at its first bib
    EXPECT_FALSE(z.send_heartbeat());
    EXPECT_FALSE(z.send_chat("ALL", "hello"));
}

TEST_F(Node, HeartbeatsOfOtherStationsAreReportedOwnOnesIgnored) {
    row().set(COL_INTIME, "08:00");
    MeshNode& finish = node("Finish");
    transport.on_receive(make_heartbeat("Finish", table));
    transport.on_receive(make_heartbeat("Brewery", table));
    EXPECT_EQ(heartbeats, (std::vector<std::string>{"Brewery 1 " + bibset_checksum({"200"})}));
    EXPECT_TRUE(finish.send_heartbeat());
    EXPECT_EQ(transport.lines.back(), make_heartbeat("Finish", table));
}

TEST_F(Node, HeartbeatOptOutStillSendsChat) {
    transport.wants_heartbeat = false;
    MeshNode& z = node();
    EXPECT_FALSE(z.send_heartbeat());
    EXPECT_TRUE(transport.lines.empty());
    EXPECT_TRUE(z.send_chat("Finish", "need ice"));
    EXPECT_EQ(parse_chat(transport.lines.back()),
              (ChatMessage{"Z", "Finish", "Z-1700000000999", "need ice"}));
    EXPECT_TRUE(z.send_chat("ALL", "hi", "m1"));
    EXPECT_EQ(parse_chat(transport.lines.back())->msgid, "m1");
}

TEST_F(Node, ReceivedLinesMergeOnceAndReportTheBib) {
    MeshNode& z = node();
    const std::string line = serialize({"A", 1, 100, "200", "Tent 7", "08:00", "", "hi", true});
    transport.on_receive(line);
    transport.on_receive(line);
    transport.on_receive(serialize({"A", 2, 50, "200", "Old", "", "", "", true}));
    transport.on_receive(serialize({"A", 3, 500, "404", "Nobody", "", "", "", true}));
    for (const std::string junk : {"chat1|A|ALL|id|hello", "hello", "", "v1|A|x|1|2|3|4|5|6|7"}) {
        transport.on_receive(junk);
    }
    EXPECT_EQ(row().get(COL_TENT), "Tent 7");
    EXPECT_EQ(updates, (std::vector<std::string>{"200 mesh"}));
    EXPECT_EQ(z.seen.size(), 3u);
}

TEST_F(Node, OwnEchoIsADuplicate) {
    MeshNode& z = node();
    z.local_change("200", "Tent 1", "08:00", "");
    updates.clear();
    row().set(COL_TENT, "edited since");
    z._on_text(transport.lines.back());
    EXPECT_EQ(row().get(COL_TENT), "edited since");
    EXPECT_TRUE(updates.empty());
}

// Two nodes on one looping bus: every line reaches both, the sender included.
TEST(NodePair, EditsOnEitherSideConvergeOverALoopingBus) {
    struct Bus : Transport {
        void start() override {}
        void send(const std::string& text) override {
            for (Bus* member : *members) member->on_receive(text);
        }
        std::vector<Bus*>* members = nullptr;
    };
    std::vector<Bus*> members;
    Bus bus_a;
    Bus bus_b;
    bus_a.members = bus_b.members = &members;
    members = {&bus_a, &bus_b};
    BibTable roster;
    for (const char* bib : {"1", "2", "3"}) roster[bib].set("Name", bib);
    BibTable table_a = roster;
    BibTable table_b = roster;
    std::int64_t now_ms = 1'000'000;
    SyncClock clock;
    clock.now_ms = [&] { return now_ms; };
    MeshNode a("A", table_a, bus_a, {}, true, {}, clock);
    MeshNode b("B", table_b, bus_b, {}, true, {}, clock);

    a.local_change("1", "Tent 1", "08:00", "", "first");
    b.local_change("1", "Brewery", "08:00", "", "second, same second");
    now_ms += 1000;
    b.local_change("2", "Brewery", "09:00", "");
    a.local_change("3", "Tent 1", "", "10:00", "gone");
    EXPECT_EQ(table_a, table_b);
    EXPECT_EQ(table_a.find("1")->get(COL_TENT), "Brewery");
    EXPECT_EQ(make_heartbeat("X", table_a), make_heartbeat("X", table_b));
}

}  // namespace
}  // namespace mesh_sync
