#include "sync/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace mesh_sync {
namespace {

MeshEvent event(std::string station, std::int64_t seq, std::int64_t ts, std::string bib,
                std::string tent, std::string intime = "", std::string outtime = "",
                std::string comment = "", bool csend = true) {
    return {std::move(station),
            seq,
            ts,
            std::move(bib),
            std::move(tent),
            std::move(intime),
            std::move(outtime),
            std::move(comment),
            csend};
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        table["100"].set("Name", "Rivera");
        table["100"].set(COL_COMMENT, "keepme");
    }
    MergeResult merge(const MeshEvent& ev) { return merge_event(table, seen, ev); }
    BibRow& row() { return *table.find("100"); }

    BibTable table;
    SeenSet seen;
};

TEST_F(Merge, NewerWinsOlderIsStaleAndTheRowKeepsItsOtherColumns) {
    EXPECT_EQ(merge(event("A", 1, 1000, "100", "Tent 1", "08:00")),
              (MergeResult{true, "applied", "100"}));
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row()._ts, 1000);
    EXPECT_EQ(row()._ts_station, "A");

    EXPECT_EQ(merge(event("B", 1, 900, "100", "Brewery", "07:50")).reason, "stale");
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row()._ts, 1000);

    EXPECT_TRUE(merge(event("B", 2, 1100, "100", "Tent 1", "08:00", "09:15")).applied);
    EXPECT_EQ(row().get(COL_OUTTIME), "09:15");
    EXPECT_EQ(row().get("Name"), "Rivera");
    EXPECT_EQ(row().get(COL_COMMENT), "");
}

TEST_F(Merge, EqualTimestampsAreBrokenByStationCodePoint) {
    row()._ts = 2000;
    row()._ts_station = "A";
    EXPECT_TRUE(merge(event("B", 9, 2000, "100", "Finish")).applied);
    EXPECT_EQ(merge(event("A2", 5, 2000, "100", "Nope")).reason, "stale");
    EXPECT_EQ(merge(event("B", 10, 2000, "100", "Same station, same second")).reason, "stale");
    // "é" (U+00E9) sorts after "z": code point order, not a locale's.
    EXPECT_TRUE(merge(event("é", 1, 2000, "100", "Accent")).applied);
    EXPECT_EQ(merge(event("z", 1, 2000, "100", "Plain")).reason, "stale");
    EXPECT_EQ(row().get(COL_TENT), "Accent");
}

TEST_F(Merge, ASecondDeliveryIsADuplicateWhateverTheFirstGave) {
    const MeshEvent applied = event("A", 1, 1000, "100", "Tent 1");
    const MeshEvent stale = event("B", 1, 10, "100", "Old");
    const MeshEvent unknown = event("A", 50, 5000, "999", "Tent 1");
    EXPECT_EQ(merge(applied).reason, "applied");
    EXPECT_EQ(merge(stale).reason, "stale");
    EXPECT_EQ(merge(unknown), (MergeResult{false, "unknown_bib", "999"}));
    for (const auto& ev : {applied, stale, unknown}) {
        EXPECT_EQ(merge(ev).reason, "duplicate");
    }
    // The key is (station, seq): the same key with newer content is still a duplicate.
    EXPECT_EQ(merge(event("A", 1, 9999, "100", "Replay")).reason, "duplicate");
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(table.find("999"), nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Merge, CommentIsAppliedOnlyWhenTheSenderSendsIt) {
    EXPECT_TRUE(merge(event("A", 1, 100, "100", "Tent 9", "08:00", "", "", false)).applied);
    EXPECT_EQ(row().get(COL_TENT), "Tent 9");
    EXPECT_EQ(row().get(COL_COMMENT), "keepme");
    EXPECT_TRUE(merge(event("A", 2, 200, "100", "Tent 9", "08:00", "", "newnote", true)).applied);
    EXPECT_EQ(row().get(COL_COMMENT), "newnote");
}

// Two stations that merge one set of events in different orders hold equal synced fields.
TEST(MergeConvergence, AnyOrderGivesTheSameTable) {
    const std::vector<std::string> stations = {"A", "B", "Brewery", "Finish", "é"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        BibTable roster;
        for (int bib = 1; bib <= 8; ++bib) roster[std::to_string(bib)].set("Name", "runner");
        std::vector<MeshEvent> events;
        std::vector<std::int64_t> next_seq(stations.size(), 1);
        for (int i = 0; i < 40; ++i) {
            const std::size_t s = rng() % stations.size();
            // Few timestamps and bibs make ties and stale events common. One station never
            // sends two different records of a bib in one second, so content follows the
            // version.
            const std::int64_t ts = 1000 + rng() % 6;
            const std::string bib = std::to_string(1 + rng() % 9);
            const std::string version = stations[s] + std::to_string(ts) + bib;
            events.push_back(event(stations[s], next_seq[s]++, ts, bib, "T" + version,
                                   "in" + version, ts % 2 ? "out" : "", "c" + version));
        }
        // Lines arrive more than once, by several paths.
        for (int i = 0; i < 10; ++i) events.push_back(events[rng() % events.size()]);

        BibTable first = roster;
        BibTable second = roster;
        SeenSet first_seen;
        SeenSet second_seen;
        for (const auto& ev : events) merge_event(first, first_seen, ev);
        std::shuffle(events.begin(), events.end(), rng);
        for (const auto& ev : events) merge_event(second, second_seen, ev);

        EXPECT_EQ(first, second) << "seed " << seed;
    }
}

}  // namespace
}  // namespace mesh_sync
