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

TEST_F(Merge, AV1LineSetsTheTimesAtItsTentAndTheRowFollowsTheNewestTent) {
    EXPECT_EQ(merge(event("A", 1, 1000, "100", "Tent 1", "08:00")),
              (MergeResult{true, "applied", "100"}));
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row()._ts, 1000);
    EXPECT_EQ(row()._ts_station, "A");

    // Older, at another tent: kept as that tent's record, the row still shows Tent 1.
    EXPECT_TRUE(merge(event("B", 1, 900, "100", "Brewery", "07:50")).applied);
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(row().records.at({RecordKind::in_time, "Brewery"}).first, "07:50");
    // Older, at the same tent: stale.
    EXPECT_EQ(merge(event("C", 1, 990, "100", "Tent 1", "07:00")).reason, "stale");

    EXPECT_TRUE(merge(event("B", 2, 1100, "100", "Tent 1", "08:00", "09:15")).applied);
    EXPECT_EQ(row().get(COL_OUTTIME), "09:15");
    EXPECT_EQ(row().get("Name"), "Rivera");
    EXPECT_EQ(row().get(COL_COMMENT), "");
}

// The in and the out time at a tent are facts of their own: a check-out typed where the check-in
// was never heard (a station restarted without its state) leaves the in time as it was. An
// earlier build's line sends both times as one pair, and is taken as just that.
TEST_F(Merge, AnOutTimeAloneLeavesTheInTimeAndAnEarlierBuildsPairSetsBoth) {
    const struct {
        const char* line;
        const char* in;
        const char* out;
    } steps[] = {
        {"v2|A|1|100|i|Aid 2|1000||08:00|", "08:00", ""},
        {"v2|A|2|100|o|Aid 2|2000||09:00|", "08:00", "09:00"},
        {"v2|A|3|100|i|Aid 2|900||07:00|", "08:00", "09:00"},  // older than the in: stale
        {"v2|Old|1|100|t|Aid 2|3000||08:10|09:10", "08:10", "09:10"},
        {"v2|Old|2|100|t|Aid 2|4000|||09:20", "", "09:20"},
        {"v2|A|4|100|i|Aid 2|5000||08:20|", "08:20", "09:20"},
    };
    for (const auto& step : steps) {
        const auto line = parse_record(step.line);
        ASSERT_TRUE(line.has_value()) << step.line;
        merge_record(table, seen, *line);
        EXPECT_EQ(row().get(COL_TENT), "Aid 2") << step.line;
        EXPECT_EQ(row().get(COL_INTIME), step.in) << step.line;
        EXPECT_EQ(row().get(COL_OUTTIME), step.out) << step.line;
    }
    const TentVisit visit = visit_at(row().records, "Aid 2");
    EXPECT_EQ(visit.in_version, (Version{5000, "A"}));
    EXPECT_EQ(visit.out_version, (Version{4000, "Old"}));
    EXPECT_FALSE(row().records.contains({RecordKind::times, "Aid 2"})) << "kept as two";
}

TEST_F(Merge, EqualVersionsAreBrokenByStationCodePoint) {
    merge(event("A", 1, 2000, "100", "Finish", "08:00"));
    EXPECT_TRUE(merge(event("B", 9, 2000, "100", "Finish", "08:01")).applied);
    EXPECT_EQ(merge(event("A2", 5, 2000, "100", "Finish", "08:02")).reason, "stale");
    // "é" (U+00E9) sorts after "z": code point order, not a locale's.
    EXPECT_TRUE(merge(event("é", 1, 2000, "100", "Finish", "08:03")).applied);
    EXPECT_EQ(merge(event("z", 1, 2000, "100", "Finish", "08:04")).reason, "stale");
    EXPECT_EQ(row().get(COL_INTIME), "08:03");
}

// Station A checks 104 in while B, which has not heard it, comments on 104 in the same second.
TEST_F(Merge, ACommentAndACheckInOfOneSecondBothSurviveInEitherOrder) {
    const MeshEvent comment = event("B", 1, 1797476944, "104", "", "", "", "left knee taped");
    const MeshEvent check_in = event("A", 1, 1797476944, "104", "Aid 1", "03:09:04", "", "");
    for (const bool comment_first : {true, false}) {
        BibTable runners;
        runners["104"];
        SeenSet heard;
        merge_event(runners, heard, comment_first ? comment : check_in);
        merge_event(runners, heard, comment_first ? check_in : comment);
        const BibRow& runner = *runners.find("104");
        EXPECT_EQ(runner.get(COL_TENT), "Aid 1") << comment_first;
        EXPECT_EQ(runner.get(COL_INTIME), "03:09:04") << comment_first;
        EXPECT_EQ(runner.get(COL_COMMENT), "left knee taped") << comment_first;
    }
}

TEST_F(Merge, AV1LineWithoutATentTouchesNoTentAndItsCommentWinsOnlyByItsVersion) {
    merge(event("A", 1, 1000, "100", "Aid 1", "08:00", "", "first"));
    EXPECT_TRUE(merge(event("B", 1, 1100, "100", "", "", "", "later")).applied);
    EXPECT_EQ(row().get(COL_TENT), "Aid 1");
    EXPECT_EQ(row().get(COL_INTIME), "08:00");
    EXPECT_EQ(row().get(COL_COMMENT), "later");
    EXPECT_EQ(merge(event("C", 1, 1050, "100", "", "", "", "older")).reason, "stale");
    EXPECT_EQ(row().get(COL_COMMENT), "later");
    EXPECT_EQ(merge(event("D", 1, 1200, "100", "", "09:00", "", "", false)).reason, "stale");
    EXPECT_EQ(row().records.size(), 3u) << "the in and out at Aid 1, and the comment";
}

TEST_F(Merge, ABibMissingFromTheRosterIsKeptOffTheRoster) {
    EXPECT_TRUE(merge(event("A", 50, 5000, "999", "Tent 1", "08:30")).applied);
    const BibRow* late = table.find("999");
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->on_roster);
    EXPECT_EQ(late->get(COL_INTIME), "08:30");
    EXPECT_TRUE(row().on_roster);
    EXPECT_EQ(merge(event("A", 51, 5000, "", "Tent 1", "08:30")).reason, "unknown_bib");
    EXPECT_EQ(table.size(), 2u);
}

TEST_F(Merge, ASecondDeliveryIsADuplicateWhateverTheFirstGave) {
    const MeshEvent applied = event("A", 1, 1000, "100", "Tent 1", "08:00");
    const MeshEvent stale = event("B", 1, 10, "100", "Tent 1");
    EXPECT_EQ(merge(applied).reason, "applied");
    EXPECT_EQ(merge(stale).reason, "stale");
    for (const auto& ev : {applied, stale}) EXPECT_EQ(merge(ev).reason, "duplicate");
    // The key is (station, seq): the same key with newer content is still a duplicate.
    EXPECT_EQ(merge(event("A", 1, 9999, "100", "Replay")).reason, "duplicate");
    const RecordLine line{"A", 1, "100", {RecordKind::comment, {}}, {"x", {}, {9999, "A"}}};
    EXPECT_EQ(merge_record(table, seen, line).reason, "duplicate");
    EXPECT_EQ(row().get(COL_TENT), "Tent 1");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Merge, CommentIsAppliedOnlyWhenTheSenderSendsIt) {
    EXPECT_TRUE(merge(event("A", 1, 100, "100", "Tent 9", "08:00", "", "", false)).applied);
    EXPECT_EQ(row().get(COL_TENT), "Tent 9");
    EXPECT_EQ(row().get(COL_COMMENT), "keepme");
    EXPECT_TRUE(merge(event("A", 2, 200, "100", "Tent 9", "08:00", "", "newnote", true)).applied);
    EXPECT_EQ(row().get(COL_COMMENT), "newnote");
}

// Random registers of a few runners, with few stamps and stations so that equal versions with
// different values are common.
std::vector<RecordLine> random_lines(std::mt19937& rng, int count) {
    const std::vector<std::string> stations = {"A", "B", "Brewery", "é"};
    // The pair of an earlier build's line among them, which overlaps the single times.
    const std::vector<RecordKey> keys = {
        {RecordKind::in_time, "Start"}, {RecordKind::out_time, "Start"},
        {RecordKind::times, "Start"},   {RecordKind::out_time, "Aid 1"},
        {RecordKind::comment, {}},      {RecordKind::drop, {}}};
    std::vector<RecordLine> lines;
    for (int i = 0; i < count; ++i) {
        const std::string station = stations[rng() % stations.size()];
        const Record record{"v" + std::to_string(rng() % 3),
                            rng() % 2 ? "x" : "",
                            {1000 + static_cast<std::int64_t>(rng() % 4), station}};
        lines.push_back(
            {station, i, std::to_string(1 + rng() % 4), keys[rng() % keys.size()], record});
    }
    return lines;
}

BibTable merged(const std::vector<RecordLine>& lines) {
    BibTable table;
    table["1"].set("Name", "on the roster");
    SeenSet seen;
    for (const auto& line : lines) merge_record(table, seen, line);
    return table;
}

// A table's registers by bib, whatever the order its rows were made in.
std::map<std::string, RunnerRecords> records_of(const BibTable& table) {
    std::map<std::string, RunnerRecords> records;
    for (const auto& [bib, row] : table) records[bib] = row.records;
    return records;
}

// Every register of `from` merged into `into`: the join of two stations' states.
BibTable joined(BibTable into, const BibTable& from) {
    for (const auto& [bib, row] : from) {
        for (const auto& [key, record] : row.records) merge_register(into, bib, key, record);
    }
    return into;
}

TEST(MergeProperties, TheMergeIsCommutativeIdempotentAndAssociative) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        std::vector<RecordLine> lines = random_lines(rng, 40);
        const BibTable reference = merged(lines);

        // Any order, with lines heard again by other paths.
        for (int i = 0; i < 10; ++i) lines.push_back(lines[rng() % lines.size()]);
        std::shuffle(lines.begin(), lines.end(), rng);
        const BibTable shuffled = merged(lines);
        EXPECT_EQ(records_of(shuffled), records_of(reference)) << seed;
        for (const auto& [bib, row] : reference) {
            const BibRow& other = *shuffled.find(bib);
            for (const auto column : MESH_FIELDS) {
                EXPECT_EQ(row.get(column), other.get(column)) << seed << " " << bib;
            }
        }

        // Three stations' states, joined in either grouping and order, and with themselves.
        const auto third = lines.size() / 3;
        const BibTable a = merged({lines.begin(), lines.begin() + third});
        const BibTable b = merged({lines.begin() + third, lines.begin() + 2 * third});
        const BibTable c = merged({lines.begin() + 2 * third, lines.end()});
        EXPECT_EQ(records_of(joined(a, b)), records_of(joined(b, a))) << seed;
        EXPECT_EQ(records_of(joined(a, a)), records_of(a)) << seed;
        EXPECT_EQ(records_of(joined(joined(a, b), c)), records_of(joined(a, joined(b, c)))) << seed;
        EXPECT_EQ(records_of(joined(joined(a, b), c)), records_of(reference)) << seed;
    }
}

}  // namespace
}  // namespace mesh_sync
