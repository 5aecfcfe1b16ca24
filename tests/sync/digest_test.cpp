#include "sync/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/mesh_event.h"
#include "sync/mesh_node.h"
#include "sync/record_line.h"

namespace mesh_sync {
namespace {

BibTable roster(int bibs) {
    BibTable table;
    for (int bib = 100; bib < 100 + bibs; ++bib) table[std::to_string(bib)];
    return table;
}

const RecordKey IN_AT_T{RecordKind::in_time, "T"};

// Sets the in time at tent T whatever version it held.
void edit(BibTable& table, const std::string& bib, std::int64_t ts, const std::string& station,
          const std::string& in) {
    BibRow& row = *table.find(bib);
    row.records[IN_AT_T] = {in, {}, {ts, station}};
    derive_row(row, RecordKind::in_time);
}

TEST(DigestLine, RoundTripsAndRefusesWhatItDoesNotKnow) {
    Digest digest{"Aid|1", "3a", true, {}};
    for (std::size_t i = 0; i < DIGEST_FANOUT; ++i)
        digest.buckets[i] = static_cast<std::uint16_t>(i * 4099);
    const std::string line = make_digest(digest);
    EXPECT_EQ(parse_digest(line), digest);
    const std::string hex(64, '0');
    for (const std::string& bad :
         {"dg1|A||q|" + hex.substr(1), "dg1|A||x|" + hex, "dg1|A|3G|q|" + hex, "dg1||3|q|" + hex,
          "dg1|A|01234567|q|" + hex, "dg1|A||q|" + hex + "|extra", "dg2|A||q|" + hex,
          "dg1|A||q|" + std::string(63, '0') + "Z"}) {
        EXPECT_FALSE(parse_digest(bad)) << bad;
    }
}

// A station that knows only check-in, heartbeat and chat lines drops a digest line.
TEST(DigestLine, IsNoLineOfTheOlderKinds) {
    const std::string line = make_digest({"A", "", false, {}});
    EXPECT_THROW(parse(line), FormatError);
    EXPECT_FALSE(parse_heartbeat(line));
    EXPECT_FALSE(parse_chat(line));
}

TEST(DigestBuckets, EqualExactlyWhenTheStampsAndValuesAreEqual) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        BibTable a = roster(300);
        std::vector<std::string> edited;
        for (int i = 0; i < 150; ++i) {
            edited.push_back(std::to_string(100 + rng() % 300));
            edit(a, edited.back(), 1000 + rng() % 500, "S" + std::to_string(rng() % 5), "09:00");
        }
        BibTable b = a;
        EXPECT_EQ(digest_buckets(a, ""), digest_buckets(b, "")) << seed;
        // One row differs: a newer stamp, another value under the same stamp, or no stamp.
        const std::string bib = edited[rng() % edited.size()];
        BibRow& row = *b.find(bib);
        Record& in = row.records.at(IN_AT_T);
        switch (seed % 4) {
            case 0:
                in.version.ts += 1;
                break;
            case 1:
                in.first = "12:00";
                break;
            case 2:
                in.version.station += "x";
                break;
            default:
                row.records.clear();
                break;
        }
        EXPECT_NE(digest_buckets(a, ""), digest_buckets(b, "")) << seed;
        const std::string path = digest_path(register_id(bib, IN_AT_T));
        EXPECT_NE(digest_buckets(a, path.substr(0, 3)), digest_buckets(b, path.substr(0, 3)))
            << seed;
    }
}

// The registers of one small bucket, and what a peer holding another copy of them lacks.
TEST(DigestBuckets, RegistersLackedAreTheOnesAPeerWithoutThemWouldHash) {
    BibTable ours = roster(2000);
    // Four registers that share a two-digit path prefix.
    std::vector<std::string> bucket;
    std::vector<std::string> ids;
    std::string prefix;
    for (int bib = 100; bib < 2100 && bucket.size() < 4; ++bib) {
        const std::string id = register_id(std::to_string(bib), IN_AT_T);
        const std::string path = digest_path(id);
        if (prefix.empty()) prefix = path.substr(0, 2);
        if (!path.starts_with(prefix)) continue;
        bucket.push_back(std::to_string(bib));
        ids.push_back(id);
        edit(ours, bucket.back(), 1000 + bib, "A", "09:00");
    }
    ASSERT_EQ(bucket.size(), 4u);
    const struct {
        const char* name;
        std::vector<std::size_t> theirs_lack;
        bool theirs_older = false;  // the peer holds an older version of bucket[0]
        std::vector<std::size_t> ours_lack;
        std::optional<std::vector<std::string>> lacked;
    } cases[] = {
        {"one register missing", {2}, false, {}, std::vector{ids[2]}},
        {"two registers missing", {0, 3}, false, {}, std::vector{ids[0], ids[3]}},
        {"every register missing", {0, 1, 2, 3}, false, {}, ids},
        {"an older version", {}, true, {}, std::nullopt},
        {"one missing and one older", {1}, true, {}, std::nullopt},
        {"a register only they hold", {}, false, {1}, std::nullopt},
        {"a register each", {2}, false, {1}, std::nullopt},
    };
    const std::size_t child = std::stoul(prefix.substr(1), nullptr, 16);
    for (const auto& c : cases) {
        BibTable mine = ours;
        BibTable theirs = ours;
        for (const std::size_t i : c.theirs_lack) theirs.find(bucket[i])->records.clear();
        for (const std::size_t i : c.ours_lack) mine.find(bucket[i])->records.clear();
        if (c.theirs_older) edit(theirs, bucket[0], 900, "A", "09:00");
        const std::uint16_t hash = digest_buckets(theirs, prefix.substr(0, 1))[child];
        EXPECT_EQ(registers_lacked(mine, prefix, hash), c.lacked) << c.name;
    }
}

// Two stations on one lossless bus, driven by a test clock.
class Bus {
public:
    class End : public Transport {
    public:
        End(Bus& bus, int index) : _bus(bus), _index(index) {}
        void start() override {}
        void send(const std::string& text) override { _bus.post(_index, text); }

    private:
        Bus& _bus;
        int _index;
    };

    Bus() {
        clock.now_ms = [this] { return now_ms; };
        clock.sleep = [](double) {};
        for (int i = 0; i < 2; ++i) {
            tables.push_back(roster(500));
            ends.push_back(std::make_unique<End>(*this, i));
        }
        for (int i = 0; i < 2; ++i) {
            nodes.push_back(std::make_unique<MeshNode>(i == 0 ? "A" : "B", tables[i], *ends[i],
                                                       nullptr, true, nullptr, clock));
        }
    }
    void post(int from, const std::string& line) {
        ++lines;
        if (!drop_next) queue.emplace_back(1 - from, line);
        drop_next = false;
    }
    void deliver() {
        while (!queue.empty()) {
            auto [to, line] = queue.front();
            queue.pop_front();
            nodes[to]->_on_text(line);
        }
    }
    // Ticks both nodes every second until the tables agree; the seconds it took.
    int run_until_equal(int limit_s) {
        for (int s = 0; s < limit_s; ++s) {
            if (tables[0] == tables[1]) return s;
            now_ms += 1000;
            for (auto& node : nodes) node->tick();
            deliver();
        }
        return -1;
    }

    std::int64_t now_ms = 1'700'000'000'000;
    SyncClock clock;
    std::deque<BibTable> tables;
    std::vector<std::unique_ptr<End>> ends;
    std::vector<std::unique_ptr<MeshNode>> nodes;
    std::deque<std::pair<int, std::string>> queue;
    long lines = 0;
    bool drop_next = false;
};

TEST(DigestRepair, ALostCheckOutOfACheckedInBibIsFoundAndMendedWithAFewLines) {
    Bus bus;
    for (int bib = 100; bib < 400; ++bib) {
        bus.nodes[bib % 2]->local_change(std::to_string(bib), "T", "09:00", "");
    }
    bus.deliver();
    ASSERT_TRUE(bus.tables[0] == bus.tables[1]);
    bus.drop_next = true;  // B never hears A's check-out
    bus.nodes[0]->local_change("123", "T", "09:00", "11:30");
    bus.deliver();
    // Both still hold the same set of bibs, so heartbeats cannot tell them apart.
    EXPECT_EQ(make_heartbeat("X", bus.tables[0]), make_heartbeat("X", bus.tables[1]));
    ASSERT_FALSE(bus.tables[0] == bus.tables[1]);

    const long before = bus.lines;
    const int seconds = bus.run_until_equal(600);
    ASSERT_GE(seconds, 0) << "never agreed";
    EXPECT_EQ(bus.tables[1].find("123")->get(COL_OUTTIME), "11:30");
    EXPECT_LE(seconds, 2 * MeshNode::DIGEST_EVERY_MS / 1000);
    EXPECT_LE(bus.lines - before, 12) << "a repair re-sends a bucket, not the table";
}

// Aid 1's check-in of 123 never reaches B, which later checks 123 in at its own tent: B's newer
// row must not hide that it lacks Aid 1's time, and repair brings that time over.
TEST(DigestRepair, AStationThatMissedAid1sLineLearnsAid1sTime) {
    Bus bus;
    for (int bib = 100; bib < 200; ++bib) {
        bus.nodes[bib % 2]->local_change(std::to_string(bib), "Base", "08:00", "");
    }
    bus.deliver();
    bus.drop_next = true;
    bus.nodes[0]->local_change("123", "Aid 1", "09:00", "09:02");
    bus.now_ms += 600'000;
    bus.nodes[1]->local_change("123", "Aid 2", "09:40", "");
    bus.deliver();
    ASSERT_EQ(bus.tables[1].find("123")->get(COL_TENT), "Aid 2");
    ASSERT_FALSE(bus.tables[1].find("123")->records.contains({RecordKind::in_time, "Aid 1"}));

    ASSERT_GE(bus.run_until_equal(600), 0) << "never agreed";
    const BibRow& at_b = *bus.tables[1].find("123");
    const auto history = tent_history(at_b.records);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].tent, "Aid 1");
    EXPECT_EQ(history[1].in, "09:00");
    EXPECT_EQ(history[1].out, "09:02");
    EXPECT_EQ(at_b.get(COL_TENT), "Aid 2");
}

TEST(DigestRepair, AStationThatMissedEverythingCatchesUp) {
    Bus bus;
    for (int bib = 100; bib < 600; ++bib) {
        bus.drop_next = true;
        bus.nodes[0]->local_change(std::to_string(bib), "T", "09:00", "");
    }
    ASSERT_GT(bus.run_until_equal(7200), 0);
}

TEST(DigestRepair, RepairLinesNeverExceedTheirRatePerMinute) {
    Bus bus;
    for (int bib = 100; bib < 600; ++bib) {
        bus.drop_next = true;
        bus.nodes[0]->local_change(std::to_string(bib), "T", "09:00", "");
    }
    MeshNode& b = *bus.nodes[0];
    bus.now_ms += MeshNode::ON_AIR_MS;  // our edits are no longer on the air
    // A peer that lacks every register: each of the 500 queued for a re-send.
    const std::string hex = "0123456789abcdef";
    for (const char first : hex) {
        for (const char second : hex) {
            b._on_text(make_digest(Digest{"C", std::string{first, second}, false, {}}));
        }
    }
    ASSERT_GT(b.repair_backlog(), 400u);
    std::deque<std::int64_t> sent;
    for (int step = 0; step < 3 * 600; ++step) {  // three minutes in 100 ms steps
        bus.now_ms += 100;
        const std::size_t n = b.tick();
        for (std::size_t i = 0; i < n; ++i) sent.push_back(bus.now_ms);
        while (sent.front() <= bus.now_ms - 60'000) sent.pop_front();
        ASSERT_LE(sent.size(), MeshNode::REPAIR_LINES_PER_MINUTE) << "at " << step;
    }
    EXPECT_GE(sent.size(), MeshNode::REPAIR_LINES_PER_MINUTE - 1) << "the queue was not served";

    // A busy channel: the lines heard in the last minute leave repair no room until they age.
    bus.now_ms += 60'000;
    for (std::size_t i = 0; i < MeshNode::CHANNEL_LINES_PER_MINUTE; ++i) {
        b._on_text(make_heartbeat("C", bus.tables[1]));
    }
    bus.now_ms += 59'000;
    EXPECT_EQ(b.tick(), 0u);
    bus.now_ms += 1'000;
    EXPECT_EQ(b.tick(), MeshNode::REPAIR_LINES_PER_MINUTE) << "once that traffic has aged out";
}

// One node whose sent lines are kept, fed lines by hand and driven by a test clock.
class LoneNode : public ::testing::Test {
protected:
    class Capture : public Transport {
    public:
        void start() override {}
        void send(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    };

    LoneNode() : table(roster(500)) {
        clock.now_ms = [this] { return now_ms; };
        clock.sleep = [](double) {};
        for (int bib = 100; bib < 600; ++bib) {
            edit(table, std::to_string(bib), 1000 + bib, "A", "09:00");
        }
        node = std::make_unique<MeshNode>("A", table, link, nullptr, true, nullptr, clock);
    }
    // Ticks every second for that many seconds.
    void run(int seconds) {
        for (int s = 0; s < seconds; ++s) {
            now_ms += 1000;
            node->tick();
        }
    }
    long sent_starting(const std::string& head) const {
        return std::count_if(link.lines.begin(), link.lines.end(),
                             [&](const std::string& line) { return line.starts_with(head); });
    }
    std::string row_line(const std::string& station, const std::string& bib, std::int64_t ts) {
        const BibRow& row = *table.find(bib);
        return serialize({station, ++peer_seq, ts, bib, std::string(row.get(COL_TENT)),
                          std::string(row.get(COL_INTIME)), std::string(row.get(COL_OUTTIME)), "",
                          true});
    }

    std::int64_t now_ms = 1'700'000'000'000;
    std::int64_t peer_seq = 0;
    SyncClock clock;
    BibTable table;
    Capture link;
    std::unique_ptr<MeshNode> node;
};

// Stations that all heard one digest must not all send their own of the same buckets: each
// compares against the first one heard instead.
TEST_F(LoneNode, ADigestHeardFromAPeerReplacesOurOwnOfThatPrefix) {
    const std::string prefix(1, digest_path(register_id("123", IN_AT_T)).front());
    Digest root{"C", "", false, digest_buckets(table, "")};
    root.buckets[std::stoul(prefix, nullptr, 16)] ^= 1;
    node->_on_text(make_digest(root));
    ASSERT_EQ(node->repair_backlog(), 1u) << "a large differing bucket is asked about";
    // Another peer's digest of that bucket, differing from ours in one child.
    Digest theirs{"B", prefix, false, digest_buckets(table, prefix)};
    theirs.buckets[0] ^= 1;
    node->_on_text(make_digest(theirs));
    run(120);
    EXPECT_EQ(sent_starting("dg1|A|" + prefix + "|q|"), 0) << "our own digest of the bucket";
    EXPECT_EQ(sent_starting("dg1|A|" + prefix + "|r|"), 1) << "the answer to the peer's";
}

// Only one station need start each round; the others compare against its digest.
TEST_F(LoneNode, AWholeTableDigestHeardPutsOffOurOwn) {
    for (int s = 0; s < 600; s += 20) {
        node->_on_text(make_digest({"B", "", false, digest_buckets(table, "")}));
        run(20);
    }
    EXPECT_EQ(sent_starting("dg1|A||q|"), 0);
    run(2 * MeshNode::DIGEST_EVERY_MS / 1000);
    EXPECT_GE(sent_starting("dg1|A||q|"), 1) << "once the peer falls silent, we ask again";
}

TEST_F(LoneNode, ARowHeardOlderThanOursIsAnsweredWithOursAndOneHeardEqualIsNotRepeated) {
    const std::int64_t ours = table.find("123")->_ts;
    node->_on_text(row_line("B", "123", ours - 60));
    node->_on_text(row_line("B", "124", table.find("124")->_ts - 60));
    node->_on_text(row_line("C", "124", table.find("124")->_ts));  // C mended it first
    run(60);
    EXPECT_EQ(sent_starting("v2|A|"), 1);
    ASSERT_FALSE(link.lines.empty());
    const auto sent = parse_record(link.lines.front());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->bib, "123");
    EXPECT_EQ(sent->record.version, (Version{ours, "A"}));
}

// A digest sent while our edit is still on its way to the peer differs by that edit alone: no
// answer then, but the same difference some seconds later is mended.
TEST_F(LoneNode, ARegisterStillOnTheAirIsNotSentAgainToAPeerThatLacksIt) {
    const BibTable before = table;
    node->local_change("123", "U", "09:00", "");
    const std::string leaf =
        digest_path(register_id("123", {RecordKind::in_time, "U"})).substr(0, 2);
    const Digest lacking{"B", leaf, false, digest_buckets(before, leaf)};
    link.lines.clear();
    now_ms += 1000;
    node->_on_text(make_digest(lacking));
    run(30);
    EXPECT_EQ(sent_starting("v2|A|"), 0) << "answered while our edit was on the air";

    node->_on_text(make_digest(lacking));
    run(30);
    ASSERT_EQ(sent_starting("v2|"), 1);
    const auto sent = parse_record(*std::ranges::find_if(
        link.lines, [](const std::string& line) { return line.starts_with("v2|"); }));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->key, (RecordKey{RecordKind::in_time, "U"}));
}

// A reply answers the station that asked; a station that merely overhears one, and cannot tell
// what the replier lacks, sends nothing.
TEST_F(LoneNode, AnOverheardReplyIsNotAnsweredWithEveryRegisterOfTheBucket) {
    const std::string prefix = digest_path(register_id("123", IN_AT_T)).substr(0, 2);
    Digest reply{"C", prefix, true, digest_buckets(table, prefix)};
    for (auto& bucket : reply.buckets) bucket ^= 1;  // differs everywhere, explained nowhere
    node->_on_text(make_digest(reply));
    run(60);
    EXPECT_EQ(sent_starting("v2|"), 0);
}

// Stations that agree need not all say so: a whole-table digest equal to ours stands in for
// our next heartbeat, unless peers that know no digests listen.
TEST_F(LoneNode, AnEqualWholeTableDigestStandsInForTheNextHeartbeat) {
    run(1);
    node->_on_text(make_digest({"B", "", false, digest_buckets(table, "")}));
    EXPECT_FALSE(node->send_periodic_heartbeat());
    EXPECT_TRUE(node->send_periodic_heartbeat()) << "only the next one";
    node->_on_text(make_digest({"B", "", false, digest_buckets(table, "")}));
    node->send_v1 = true;
    EXPECT_TRUE(node->send_periodic_heartbeat());
    EXPECT_EQ(sent_starting("hb1|A|"), 2);
}

}  // namespace
}  // namespace mesh_sync
