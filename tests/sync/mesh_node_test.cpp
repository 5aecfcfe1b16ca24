/*
 * Drives MeshNode against a capturing transport and a clock the test sets: each local edit sends
 * one record line per register it changes, numbered from the clock in milliseconds and stamped in
 * seconds, while received lines merge into the shared BibTable once per sender and number. The
 * Node fixture owns the table, transport, clock and callback logs, and node() builds nodes on them
 * so tests read what was sent and reported. Later tests join two nodes on a looping bus, restart a
 * node, and run one beside a minimal first-version station to check that rows agree.
 */
#include "sync/mesh_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/merge.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"

namespace mesh_sync {
namespace {

// Keeps every line handed to send; can be told to fail.
class CapturingTransport : public Transport {
public:
    void start() override {}
    // When fail is set, send throws before keeping the line, so tests can see what a node wrote
    // before the send failed.
    void send(const std::string& text) override {
        if (fail) throw std::runtime_error("link down");
        lines.push_back(text);
    }
    std::size_t max_line_bytes() const override { return limit; }
    std::vector<std::string> lines;
    bool fail = false;
    // The largest size_t means no line is too long until a test lowers it.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
};

class Node : public ::testing::Test {
protected:
    Node() {
        table["200"].set("Name", "Okafor");
        table["201"];
        // The clock reads the fixture's now_ms and logs pauses instead of sleeping, so tests move
        // time by hand and can check resend_all's pauses.
        clock.now_ms = [this] { return now_ms; };
        clock.sleep = [this](double seconds) { pauses.push_back(seconds); };
    }
    MeshNode& node(std::string station = "Z") {
        // unique_ptr keeps each node at one address as the vector grows, and every node lives to
        // the end of the test. The update log records "bib origin" and the heartbeat log "station
        // count checksum".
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
    // Both dereference parse_record's result, so they need the line to be a record line.
    RecordLine last_sent() { return *parse_record(transport.lines.back()); }
    RecordLine sent(std::size_t i) { return *parse_record(transport.lines.at(i)); }

    BibTable table;
    CapturingTransport transport;
    SyncClock clock;
    std::int64_t now_ms = 1'700'000'000'999;
    std::vector<double> pauses;
    std::vector<std::string> updates;
    std::vector<std::string> heartbeats;
    std::vector<std::unique_ptr<MeshNode>> nodes;
};

const RecordKey COMMENT{RecordKind::comment, {}};

TEST_F(Node, AnEditSendsEachRegisterItChangesAndNothingElse) {
    MeshNode& z = node();
    EXPECT_TRUE(z.local_change("200", "Tent 1", "08:00", "", std::string(80, 'x')));
    ASSERT_EQ(transport.lines.size(), 2u);
    const Version stamp{1'700'000'000, "Z"};
    // The in-time register takes the clock reading as its number and the comment the next one;
    // both carry the stamp 1'700'000'000, the seconds of now_ms with the 999 ms dropped. The out
    // time is empty, so no out-time register is sent.
    EXPECT_EQ(
        sent(0),
        (RecordLine{"Z", now_ms, "200", {RecordKind::in_time, "Tent 1"}, {"08:00", "", stamp}}));
    EXPECT_EQ(sent(1),
              (RecordLine{"Z", now_ms + 1, "200", COMMENT, {std::string(50, 'x'), "", stamp}}));
    // The 80-character comment is cut to 50 both on the wire and in the row.
    EXPECT_EQ(row().get(COL_COMMENT), std::string(50, 'x'));
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row().get("Name"), "Okafor");
    EXPECT_EQ(row()._ts, 1'700'000'000);
    EXPECT_EQ(row()._ts_station, "Z");
    EXPECT_EQ(updates, (std::vector<std::string>{"200 local"}));
    // seq holds the last number used, and own lines go into seen so their echo counts as a
    // duplicate.
    EXPECT_EQ(z.seq, now_ms + 1);
    EXPECT_TRUE(z.seen.contains("Z", now_ms + 1));

    // The same again changes nothing and sends nothing; a check-out sends the out time alone.
    EXPECT_TRUE(z.local_change("200", "Tent 1", "08:00", "", std::string(80, 'x')));
    EXPECT_EQ(transport.lines.size(), 2u);
    // record_times changes only the out-time register here, and set_drop sends the drop register
    // with its reason as the second value.
    z.record_times("200", "Tent 1", "08:00", "08:30");
    z.set_drop("200", "dropped", "knee");
    ASSERT_EQ(transport.lines.size(), 4u);
    EXPECT_EQ(sent(2).key, (RecordKey{RecordKind::out_time, "Tent 1"}));
    EXPECT_EQ(sent(2).record.first, "08:30");
    EXPECT_EQ(sent(3).key, (RecordKey{RecordKind::drop, {}}));
    EXPECT_EQ(sent(3).record.second, "knee");
    EXPECT_EQ(row().get(COL_COMMENT), std::string(50, 'x'));
}

TEST_F(Node, CommentCapCountsCharactersNotBytes) {
    std::string comment;
    for (int i = 0; i < 60; ++i) comment += "ü";
    MeshNode& z = node();
    z.local_change("200", "T", "08:00", "", comment);
    // Sixty two-byte ü are 120 bytes; the 50-character cap keeps the first 100 bytes.
    EXPECT_EQ(last_sent().record.first, comment.substr(0, 100));
    EXPECT_EQ(row().get(COL_COMMENT), comment.substr(0, 100));
}

// The line must fit the link: the comment gives way a whole character at a time.
TEST_F(Node, TheCommentIsShortenedWholeUntilTheLineFits) {
    MeshNode& z = node();
    const std::string comment = "a|\xE2\x82\xAC\xC3\xBC|b";  // "|" escapes to two bytes
    struct Case {
        std::size_t room;  // bytes left after the line without comment
        std::string sent;
    };
    // Room 11 fits the whole escaped comment, where each bar costs two bytes; each smaller room
    // drops whole characters from the end, so room 2 keeps only a because the escaped bar would
    // need two more.
    for (const Case& c :
         {Case{11, comment}, Case{10, "a|\xE2\x82\xAC\xC3\xBC|"}, Case{8, "a|\xE2\x82\xAC\xC3\xBC"},
          Case{7, "a|\xE2\x82\xAC"}, Case{4, "a|"}, Case{2, "a"}}) {
        now_ms += 1000;
        const std::string head =
            serialize_record({"Z", now_ms, "200", COMMENT, {"", "", {now_ms / 1000, "Z"}}});
        // The head is the same line with an empty comment, so the limit leaves exactly room bytes
        // for the escaped comment.
        transport.limit = head.size() + c.room;
        row().records.erase(COMMENT);
        ASSERT_TRUE(z.set_comment("200", comment)) << c.room;
        EXPECT_LE(transport.lines.back().size(), transport.limit) << c.room;
        EXPECT_EQ(last_sent().record.first, c.sent) << c.room;
        EXPECT_EQ(row().get(COL_COMMENT), c.sent) << c.room;
    }
    // Comments off: the row keeps the whole comment, no line carries it.
    transport.lines.clear();
    // With send_comments off, a change carrying only a comment updates the row in full and sends
    // no line.
    z.send_comments = false;
    EXPECT_TRUE(z.local_change("200", "", "", "", comment));
    EXPECT_EQ(row().get(COL_COMMENT), comment);
    EXPECT_TRUE(transport.lines.empty());

    // Too long even without free text: nothing is written, numbered or sent.
    const std::int64_t last = z.seq;
    // Twenty bytes fit no line: record_times and resend throw LineTooLong before the row is
    // written or a number used, while send_chat returns false.
    transport.limit = 20;
    EXPECT_THROW(z.record_times("200", "Other", "08:00", ""), LineTooLong);
    EXPECT_THROW(z.resend("200"), LineTooLong);
    EXPECT_FALSE(z.send_chat("ALL", std::string(200, 'c')));
    EXPECT_FALSE(row().records.contains({RecordKind::in_time, "Other"}));
    EXPECT_EQ(z.seq, last);
    EXPECT_TRUE(transport.lines.empty());
}

TEST_F(Node, UnknownBibSendsNothingAndKeepsTheNumber) {
    MeshNode& z = node();
    // An unknown bib is not added to the table, and no number is used.
    EXPECT_FALSE(z.local_change("999999", "T", "08:00", ""));
    EXPECT_FALSE(z.resend("999999"));
    EXPECT_FALSE(z.resend("201"));  // a row without registers has nothing to send
    EXPECT_TRUE(transport.lines.empty());
    EXPECT_EQ(z.seq, 0);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(table.size(), 2u);
}

// Peers holding the row's newest register must accept the next local edit as newer, and the
// row must follow it.
TEST_F(Node, EditsInOneSecondOrBehindAPeersClockStillWin) {
    MeshNode& z = node();
    z.local_change("200", "Tent 1", "08:00", "");
    z.local_change("200", "Tent 1", "08:00", "08:01");
    // The second edit falls in the same second, so its stamp is one past the row's newest,
    // 1'700'000'000 + 1.
    EXPECT_EQ(last_sent().record.version.ts, 1'700'000'001);
    // A peer with a fast clock wrote last.
    merge_register(table, "200", COMMENT, {"fast", "", {1'700'000'500, "A"}});
    z.local_change("200", "Tent 2", "08:00", "08:02", "fast");
    // With the clock behind the row's newest register, the edit is stamped one past it:
    // 1'700'000'500 + 1.
    EXPECT_EQ(last_sent().record.version.ts, 1'700'000'501);
    EXPECT_EQ(row().get(COL_TENT), "Tent 2");
}

// Numbers follow the clock in milliseconds and still grow by one within a millisecond.
TEST_F(Node, LineNumbersFollowTheClockAndOnlyGrow) {
    MeshNode& z = node();
    z.local_change("200", "T", "08:00", "");
    z.local_change("200", "T", "08:01", "");
    now_ms -= 60'000;  // the clock was set back
    z.resend("200");
    now_ms += 120'000;
    z.resend("200");
    // Each number is the clock in ms or one past the last, whichever is larger: N and N+1 for the
    // two edits, N+2 for the resend after the clock moved back 60 s, then the clock's N+60'000.
    std::vector<std::int64_t> numbers;
    for (const auto& line : transport.lines) numbers.push_back(parse_record(line)->seq);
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
        // resend_all(0) sends every row again without pauses, so the peer holds all of the first
        // run's keys.
        first_run.resend_all(0);
        for (const auto& line : transport.lines) peer._on_text(line);
    }
    now_ms += 5'000;  // the restart
    transport.lines.clear();
    BibTable restarted_table = table;
    // The second run has no state but numbers its lines from a clock 5 s later, above every key
    // the peer saw from the first run, so they are not taken as duplicates.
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
    // Both stamps lie more than 86'400 s ahead; each comes as a v1 line twice and a record line
    // once, giving four diagnostics because the repeat is not reported again.
    for (const std::int64_t ts : {std::int64_t{9'223'372'036'854'775'807}, now_s + 86'401}) {
        const std::string forged = serialize({"Q", ts, ts, "200", "Pinned", "", "", "", true});
        z._on_text(forged);
        z._on_text(forged);
        z._on_text(serialize_record({"R", ts, "200", COMMENT, {"pinned", "", {ts, "R"}}}));
    }
    EXPECT_EQ(diagnostics.size(), 4u);
    EXPECT_NE(diagnostics.front().find("9223372036854775807"), std::string::npos);
    EXPECT_TRUE(row().records.empty());
    z._on_text(serialize({"Q", 1, now_s + 86'400, "200", "Ahead", "09:00", "", "", true}));
    EXPECT_EQ(row().get(COL_TENT), "Ahead");  // a day ahead is still taken

    z.local_change("200", "Aid 2", "09:00", "");
    // The next edit is stamped past the accepted far stamp, so it still wins the row.
    EXPECT_GT(last_sent().record.version.ts, now_s + 86'400);
    EXPECT_EQ(row().get(COL_TENT), "Aid 2");

    // A row already at the largest stamp keeps it rather than wrapping to the smallest.
    merge_register(table, "200", COMMENT,
                   {"", "", {std::numeric_limits<std::int64_t>::max(), "A"}});
    // One past the largest stamp would overflow, so the stamp stays at the maximum.
    z.local_change("200", "Aid 3", "09:10", "");
    EXPECT_EQ(last_sent().record.version.ts, std::numeric_limits<std::int64_t>::max());
}

TEST_F(Node, ResendCarriesEachStoredVersionAndAuthorUnderFreshNumbers) {
    MeshNode& z = node();
    z.local_change("200", "Tent 2", "10:15", "", "note");
    merge_register(table, "200", {RecordKind::in_time, "Aid 1"},
                   {"09:00", "", {1'600'000'000, "A"}});
    now_ms += 3'600'000;
    updates.clear();
    transport.lines.clear();
    // The row has three registers: the in time and comment from the edit and peer A's in time at
    // Aid 1. Each goes under a fresh number from the clock but keeps its stored version and
    // author, and resend reports no update.
    EXPECT_TRUE(z.resend("200"));
    ASSERT_EQ(transport.lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const RecordLine line = sent(i);
        EXPECT_EQ(line.sender, "Z");
        EXPECT_EQ(line.seq, now_ms + static_cast<std::int64_t>(i));
        EXPECT_EQ(line.record, row().records.at(line.key));
    }
    EXPECT_EQ(std::ranges::count_if(transport.lines,
                                    [](const std::string& line) {
                                        return line.find("|A|09:00|") != std::string::npos;
                                    }),
              1)
        << "the author rides along";
    EXPECT_TRUE(updates.empty());

    // They fill a gap on a station that lacks the records...
    BibTable fresh;
    fresh["200"];
    SeenSet fresh_seen;
    // Merging the three lines into an empty row rebuilds the same registers.
    for (std::size_t i = 0; i < 3; ++i) merge_record(fresh, fresh_seen, sent(i));
    EXPECT_EQ(fresh.find("200")->records, row().records);
    EXPECT_EQ(fresh.find("200")->get(COL_INTIME), "10:15");
    // ...and never overwrite a newer edit there.
    BibTable newer;
    merge_register(newer, "200", {RecordKind::in_time, "Tent 2"},
                   {"11:00", "", {1'800'000'000, "Far"}});
    SeenSet newer_seen;
    for (std::size_t i = 0; i < 3; ++i) merge_record(newer, newer_seen, sent(i));
    // The destination's in time at Tent 2 has a later stamp, so the resent 10:15 loses.
    EXPECT_EQ(newer.find("200")->get(COL_INTIME), "11:00");
}

// With the longest names the radio carries (122 bytes of text, 31-byte names), another
// station's register does not fit beside both names: it goes as its author's line, numbered below
// every number the author gives its own, and reaches a peer whole without hiding the author's later
// lines.
TEST_F(Node, AnotherLongNamedStationsRegisterTooLongToResendGoesAsItsAuthorsLine) {
    const std::string author = "Lower Meadow Aid Station Radio9";
    const Record theirs{"11:59 PM", "", {1'700'000'000, author}};
    merge_register(table, "200", {RecordKind::out_time, author}, theirs);
    transport.limit = 122;
    MeshNode& near = node("Upper Meadow Aid Station");
    // Sent under this node's name the register would exceed the 122-byte limit.
    ASSERT_GT(
        serialize_record({near.station, now_ms, "200", {RecordKind::out_time, author}, theirs})
            .size(),
        transport.limit);

    ASSERT_TRUE(near.resend("200"));
    ASSERT_EQ(transport.lines.size(), 1u);
    EXPECT_LE(transport.lines[0].size(), transport.limit);
    const RecordLine line = sent(0);
    EXPECT_EQ(line.sender, author);
    // The line goes under the author's name with a negative number, below any clock-based number
    // the author uses, so it cannot take one of the author's keys.
    EXPECT_LT(line.seq, 0);
    EXPECT_EQ(line.record, theirs);
    EXPECT_EQ(near.seq, 0) << "our own numbering is not moved by another's line";

    BibTable peer;
    SeenSet peer_seen;
    EXPECT_TRUE(merge_record(peer, peer_seen, line).applied);
    EXPECT_EQ(peer.find("200")->records, row().records);
    // The author's own next line (its numbers are the clock in milliseconds) is still new there.
    const RecordLine own{author, now_ms, "200", COMMENT, {"knee", "", {1'700'000'100, author}}};
    // The author's own later line has a clock-based key not yet seen, so it still applies.
    EXPECT_TRUE(merge_record(peer, peer_seen, own).applied);
}

TEST_F(Node, ResendAllSendsRowsWithRegistersInTableOrderWithPauses) {
    table["202"];
    table["204"];
    MeshNode& z = node();
    for (const char* bib : {"204", "200", "202"}) z.record_times(bib, "T", "08:00", "");
    transport.lines.clear();
    EXPECT_EQ(z.resend_all(), 3);
    std::vector<std::string> bibs;
    for (const auto& line : transport.lines) bibs.push_back(parse_record(line)->bib);
    // Rows go in table order, 200, 202, 204, not the order they were edited; 201 has no registers
    // and is skipped.
    EXPECT_EQ(bibs, (std::vector<std::string>{"200", "202", "204"}));
    // Three rows give two pauses of 0.05 s, between rows only; resend_all(0) does not pause at
    // all.
    EXPECT_EQ(pauses, (std::vector<double>{0.05, 0.05}));
    pauses.clear();
    EXPECT_EQ(z.resend_all(0), 3);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(Node, FailingSendReachesTheCallerAfterTheRowIsWritten) {
    table["202"];
    MeshNode& z = node();
    z.record_times("202", "T", "09:00", "");
    transport.fail = true;
    EXPECT_THROW(z.local_change("200", "Tent 5", "08:00", ""), std::runtime_error);
    // The row, number and seen key are written before send throws, but no update is reported for
    // 200.
    EXPECT_EQ(row().get(COL_TENT), "Tent 5");
    EXPECT_EQ(z.seq, now_ms + 1);
    EXPECT_TRUE(z.seen.contains("Z", now_ms + 1));
    EXPECT_EQ(updates, (std::vector<std::string>{"202 local"}));
    EXPECT_THROW(z.resend("200"), std::runtime_error);
    EXPECT_THROW(z.resend_all(), std::runtime_error);
    // resend("200") used now_ms + 2 for the row's single register and resend_all now_ms + 3 for
    // its first row before the throw.
    EXPECT_EQ(z.seq, now_ms + 3);  // the run ended at its first bib
    // Heartbeat and chat report the failure by returning false instead of throwing.
    EXPECT_FALSE(z.send_heartbeat());
    EXPECT_FALSE(z.send_chat("ALL", "hello"));
}

// A stray re-scan at the start after Aid 3 checked the runner in and out: Aid 3's times stay,
// the start's new record is its own, and the history holds both.
TEST_F(Node, AReScanAtAnEarlierTentKeepsTheLaterTentsTimes) {
    MeshNode& start = node("Start");
    start.record_times("200", "Start line", "03:00:00", "");
    now_ms += 1000;
    BibTable aid_table = table;
    CapturingTransport aid_link;
    MeshNode aid3("Aid3", aid_table, aid_link, {}, true, {}, clock);
    aid3.record_times("200", "Aid 3", "03:09:36", "");
    now_ms += 1000;
    aid3.record_times("200", "Aid 3", "03:09:36", "03:09:37");
    for (const auto& line : aid_link.lines) start._on_text(line);
    now_ms += 2000;
    // This re-scan rewrites the start tent's in time, replacing 03:00:00; the out time there stays
    // empty.
    start.record_times("200", "Start line", "03:09:39", "");
    for (const auto& line : transport.lines) aid3._on_text(line);

    for (const BibTable* t : {&table, &aid_table}) {
        const BibRow& runner = *t->find("200");
        const auto history = tent_history(runner.records);
        // Both tables hold two visits, Aid 3 first, and the row's tent follows the newest edit,
        // the re-scan.
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0].tent, "Aid 3");
        EXPECT_EQ(history[0].in, "03:09:36");
        EXPECT_EQ(history[0].out, "03:09:37");
        EXPECT_EQ(history[1].tent, "Start line");
        EXPECT_EQ(history[1].in, "03:09:39");
        EXPECT_EQ(history[1].out, "") << "no check-out from another tent";
        EXPECT_EQ(runner.get(COL_TENT), "Start line");
    }
    EXPECT_EQ(table.find("200")->records, aid_table.find("200")->records);
}

TEST_F(Node, HeartbeatsOfOtherStationsAreReportedOwnOnesIgnored) {
    row().set(COL_INTIME, "08:00");
    MeshNode& finish = node("Finish");
    transport.on_receive(make_heartbeat("Finish", table));
    transport.on_receive(make_heartbeat("Brewery", table));
    // Only Brewery's heartbeat is reported; the Finish node ignores one carrying its own name. Row
    // 200's in time makes the count 1.
    EXPECT_EQ(heartbeats, (std::vector<std::string>{"Brewery 1 " + bibset_checksum({"200"})}));
    EXPECT_TRUE(finish.send_heartbeat());
    EXPECT_EQ(transport.lines.back(), make_heartbeat("Finish", table));
}

TEST_F(Node, HeartbeatOptOutStillSendsChat) {
    transport.wants_heartbeat = false;
    MeshNode& z = node();
    // With wants_heartbeat off, send_heartbeat returns false and sends nothing.
    EXPECT_FALSE(z.send_heartbeat());
    EXPECT_TRUE(transport.lines.empty());
    EXPECT_TRUE(z.send_chat("Finish", "need ice"));
    // Without a message id the chat gets the sender, a dash and the clock in ms.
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
    transport.on_receive(serialize({"A", 2, 50, "200", "Tent 7", "07:00", "", "", true}));
    transport.on_receive(serialize({"A", 3, 500, "404", "Late entrant", "08:30", "", "", true}));
    transport.on_receive(serialize_record({"B", 1, "200", COMMENT, {"from B", "", {90, "B"}}}));
    for (const std::string junk :
         {"chat1|A|ALL|id|hello", "hello", "", "v1|A|x|1|2|3|4|5|6|7", "v2|A|1|200|t||1|||",
          "v2|A|1|200|i||1|||", "v2|A|1|200|c|Tent|1|||", "v2|A|1|200|x|Tent|1|||"}) {
        transport.on_receive(junk);
    }
    // The repeat of A's first line and A's older second line change nothing; B's comment is
    // stamped 90, older than A's 100, so hi stays.
    EXPECT_EQ(row().get(COL_TENT), "Tent 7");
    EXPECT_EQ(row().get(COL_INTIME), "08:00");
    EXPECT_EQ(row().get(COL_COMMENT), "hi");
    ASSERT_NE(table.find("404"), nullptr);
    EXPECT_FALSE(table.find("404")->on_roster);
    // Updates name only bibs a received line changed, with origin mesh; 404 is added off the
    // roster.
    EXPECT_EQ(updates, (std::vector<std::string>{"200 mesh", "404 mesh"}));
    // Four keys are seen, A 1 to 3 and B 1: stale lines count as heard, junk lines do not.
    EXPECT_EQ(z.seen.size(), 4u);
}

TEST_F(Node, OwnEchoIsADuplicate) {
    MeshNode& z = node();
    z.local_change("200", "Tent 1", "08:00", "");
    updates.clear();
    const RunnerRecords before = row().records;
    z._on_text(transport.lines.back());
    // The echo's station and number are already in seen, so the records and update log stay as
    // they were.
    EXPECT_EQ(row().records, before);
    EXPECT_TRUE(updates.empty());
}

// Two nodes on one looping bus: every line reaches both, the sender included.
TEST(NodePair, EditsOnEitherSideConvergeOverALoopingBus) {
    struct Bus : Transport {
        void start() override {}
        void send(const std::string& text) override {
            // Delivery is synchronous to each member, the sender too, so each edit has reached
            // both tables before the next line runs.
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
    // Same second on bib 1: both in times are kept as separate tent registers, the two comments
    // share one register, and B's edit wins the row on the station tie-break.
    b.local_change("1", "Brewery", "08:00", "", "second, same second");
    now_ms += 1000;
    b.local_change("2", "Brewery", "09:00", "");
    a.local_change("3", "Tent 1", "", "10:00", "gone");
    EXPECT_EQ(table_a, table_b);
    EXPECT_EQ(table_a.find("1")->get(COL_TENT), "Brewery");
    EXPECT_EQ(table_a.find("1")->records.size(), 3u) << "Tent 1's times are kept";
    EXPECT_EQ(make_heartbeat("X", table_a), make_heartbeat("X", table_b));
}

// A station built to the first version only: whole-row last-writer-wins on "v1" lines, deaf to
// every other kind, each edit sending its whole row stamped with the clock.
class V1OnlyStation {
public:
    V1OnlyStation(std::string station, Transport& link, const std::int64_t& now_ms)
        : _station(std::move(station)), _link(link), _now_ms(now_ms) {
        // The station takes over the link's receive hook, so every line delivered to old_link
        // reaches _receive.
        link.on_receive = [this](const std::string& line) { _receive(line); };
    }
    void edit(const std::string& bib, std::string tent, std::string in, std::string out,
              std::string comment) {
        Row& row = rows[bib];
        // Each edit replaces the whole row and stamps it with the clock in seconds; seq starts at
        // 1.
        row = {std::move(tent),    std::move(in),  std::move(out),
               std::move(comment), _now_ms / 1000, _station};
        _link.send(serialize(
            {_station, ++_seq, row.ts, bib, row.tent, row.in, row.out, row.comment, true}));
    }
    struct Row {
        std::string tent, in, out, comment;
        std::int64_t ts = 0;
        std::string station;
    };
    std::map<std::string, Row> rows;

private:
    void _receive(const std::string& line) {
        MeshEvent ev;
        try {
            ev = parse(line);
        } catch (const FormatError&) {
            return;
        }
        if (!_seen.insert(ev.station, ev.seq)) return;
        Row& row = rows[ev.bib];
        // Last writer wins by stamp then station: an older stamp loses, and on a tie only a
        // greater station name replaces the row.
        if (ev.ts < row.ts || (ev.ts == row.ts && ev.station <= row.station)) return;
        // When the sender does not send its comment, the row keeps its own.
        row = {ev.tent, ev.intime, ev.outtime, ev.csend ? ev.comment : row.comment,
               ev.ts,   ev.station};
    }
    std::string _station;
    Transport& _link;
    const std::int64_t& _now_ms;
    std::int64_t _seq = 0;
    SeenSet _seen;
};

// A station of this version beside one of the first: both end on the same row for every bib,
// and no check-in is lost to a same-second comment from the old station.
TEST(MixedPair, AV1OnlyStationAndANewOneAgreeOnTheCurrentRow) {
    struct Bus : Transport {
        void start() override {}
        void send(const std::string& text) override { queue->emplace_back(this, text); }
        std::deque<std::pair<Bus*, std::string>>* queue = nullptr;
    };
    std::deque<std::pair<Bus*, std::string>> queue;
    Bus new_link;
    Bus old_link;
    new_link.queue = old_link.queue = &queue;
    // deliver hands each queued line to the other link only, so neither side hears its own echo,
    // and lines sent while delivering are queued behind.
    const auto deliver = [&] {
        while (!queue.empty()) {
            auto [from, line] = queue.front();
            queue.pop_front();
            (from == &new_link ? old_link : new_link).on_receive(line);
        }
    };
    std::int64_t now_ms = 1'797'476'944'000;
    SyncClock clock;
    clock.now_ms = [&] { return now_ms; };
    BibTable table;
    for (const char* bib : {"104", "105", "106"}) table[bib];
    MeshNode aid1("A", table, new_link, {}, true, {}, clock);
    // With send_v1 set, the old station, which reads only v1 lines, still receives this node's
    // edits.
    aid1.send_v1 = true;
    V1OnlyStation old("B", old_link, now_ms);

    // The same second: a check-in here, a comment there.
    aid1.record_times("104", "Aid 1", "03:09:04", "");
    old.edit("104", "", "", "", "left knee taped");
    // Edits on either side, one after the other.
    now_ms += 1000;
    old.edit("105", "Aid 2", "03:10:00", "", "");
    deliver();
    now_ms += 1000;
    aid1.record_times("105", "Aid 1", "03:11:00", "03:11:30");
    aid1.set_comment("106", "water");
    deliver();
    now_ms += 1000;
    old.edit("106", "Aid 2", "03:12:00", "", "water");
    deliver();

    for (const char* bib : {"104", "105", "106"}) {
        const BibRow& ours = *table.find(bib);
        const V1OnlyStation::Row& theirs = old.rows[bib];
        EXPECT_EQ(ours.get(COL_TENT), theirs.tent) << bib;
        EXPECT_EQ(ours.get(COL_INTIME), theirs.in) << bib;
        EXPECT_EQ(ours.get(COL_OUTTIME), theirs.out) << bib;
        EXPECT_EQ(ours.get(COL_COMMENT), theirs.comment) << bib;
    }
    EXPECT_EQ(old.rows["104"].tent, "Aid 1");
    EXPECT_EQ(old.rows["104"].in, "03:09:04");
    EXPECT_EQ(old.rows["104"].comment, "left knee taped");
    EXPECT_EQ(tent_history(table.find("105")->records).size(), 2u);
}

}  // namespace
}  // namespace mesh_sync
