/*
 * Tests the lists built on top of race::predict. Margin widens a predicted leg time by the larger
 * of a least duration and a share of the leg. overdue_runners flags runners not yet seen at their
 * next tent once prediction plus margin has passed. tent_lists sorts runners for one tent into
 * expected, overdue, to come and passed. tent_counts tallies every tent from the tracks alone.
 * Most tests build the same six-runner field, predict at a chosen minute, then query with the
 * default margin.
 */
#include "race/race_lists.h"

#include <gtest/gtest.h>

#include "race_fixture.h"

namespace {

using race::test::MIN;
using race::test::START;
using race::test::track;

const race::Course COURSE{{{"Start", 0.0}, {"A", 10.0}, {"B", 20.0}, {"C", 35.0}, {"D", 40.0}}};

// Turns runner indices into bibs, so failures print readable names instead of numbers.
std::vector<std::string> bibs(const std::vector<race::Track>& tracks,
                              const std::vector<std::size_t>& runners) {
    std::vector<std::string> out;
    for (const auto r : runners) out.push_back(tracks[r].bib);
    return out;
}

// With the default values, 40 min gives 15, because a quarter of 40 is 10, which is below the
// 15-minute least, while 120 min gives 30. The wide margin gives 30 for 40 min (half is 20) and 60
// for 120 min.
TEST(Margin, LargerOfTheLeastAndTheShareOfTheLeg) {
    const race::Margin standard;
    EXPECT_EQ(standard.of(40 * MIN), 15 * MIN);
    EXPECT_EQ(standard.of(60 * MIN), 15 * MIN);
    EXPECT_EQ(standard.of(120 * MIN), 30 * MIN);
    const race::Margin wide{30 * MIN, 0.5};
    EXPECT_EQ(wide.of(40 * MIN), 30 * MIN);
    EXPECT_EQ(wide.of(120 * MIN), 60 * MIN);
}

// Every runner takes 60 min from Start to A and 60 from A to B: the margin is 15 min.
std::vector<race::Track> field() {
    // "gone" is marked dropped. "skipped" has −1 at B, so it was never seen there, and was later
    // seen at C at minute 200.
    return {track("1", {0, 60, 120}),     track("2", {0, 60, 120}),
            track("3", {0, 60, 120}),     track("late", {0, 60}),
            track("gone", {0, 60}, true), track("skipped", {0, 60, -1, 200})};
}

TEST(Overdue, FromTheMinuteAfterPredictionAndMargin) {
    const auto tracks = field();
    const auto predictions = race::predict(tracks, COURSE, START + 130 * MIN);
    const race::Margin margin;
    // "late" is due at B at minute 120, overdue after 135.
    EXPECT_TRUE(race::overdue_runners(tracks, predictions, START + 135 * MIN, margin).empty());
    // "since" is prediction plus margin, 120 + 15 = 135. At minute 135 exactly the list is still
    // empty, and overdue starts one minute later.
    const auto overdue = race::overdue_runners(tracks, predictions, START + 136 * MIN, margin);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(tracks[overdue[0].runner].bib, "late");
    EXPECT_EQ(overdue[0].tent, 2u);
    EXPECT_EQ(overdue[0].predicted, START + 120 * MIN);
    EXPECT_EQ(overdue[0].since, START + 135 * MIN);
}

TEST(Overdue, ACheckInFurtherOnClearsIt) {
    auto tracks = field();
    const race::Margin margin;
    const auto now = START + 170 * MIN;
    ASSERT_EQ(race::overdue_runners(tracks, race::predict(tracks, COURSE, now), now, margin).size(),
              1u);
    // A check-in further on shows the runner went through B unseen. It moves "late" from overdue
    // into passed at B, next to "skipped".
    tracks[3].in[3] = START + 165 * MIN;  // "late" seen at C, never at B
    const auto predictions = race::predict(tracks, COURSE, now);
    EXPECT_TRUE(race::overdue_runners(tracks, predictions, now, margin).empty());
    const auto at_b = race::tent_lists(tracks, predictions, 2, now, margin);
    EXPECT_EQ(bibs(tracks, at_b.passed), (std::vector<std::string>{"late", "skipped"}));
    EXPECT_TRUE(at_b.overdue.empty());
    EXPECT_TRUE(at_b.to_come.empty());
}

TEST(TentLists, ExpectedOverdueToComeAndPassed) {
    auto tracks = field();
    tracks.push_back(track("slow", {0, 90}));
    tracks.push_back(track("steady", {0, 80}));
    const auto now = START + 140 * MIN;
    const auto predictions = race::predict(tracks, COURSE, now);
    // Tent index 2 is B.
    const auto lists = race::tent_lists(tracks, predictions, 2, now, race::Margin{});
    std::vector<std::string> expected;
    for (const auto& due : lists.expected) expected.push_back(tracks[due.runner].bib);
    // "steady" reached A at 80 min, giving a pace of about 1.33, so it is due at B at 80 + 80 =
    // 160. "slow" is due at 180, so "steady" is listed first.
    EXPECT_EQ(expected, (std::vector<std::string>{"steady", "slow"})) << "soonest first";
    ASSERT_EQ(lists.overdue.size(), 1u);
    EXPECT_EQ(tracks[lists.overdue[0].runner].bib, "late");
    EXPECT_EQ(bibs(tracks, lists.to_come), (std::vector<std::string>{"late", "slow", "steady"}))
        << "dropped runners are not to come";
    EXPECT_EQ(bibs(tracks, lists.passed), (std::vector<std::string>{"skipped"}));
    // The slow runner's prediction is scaled by its pace: 1.5 x 60 min after minute 90.
    EXPECT_EQ(lists.expected[1].predicted, START + 180 * MIN);
}

TEST(TentLists, ADroppedRunnerIsNeitherOverdueNorToCome) {
    // Even 600 min after the start, the dropped runner stays out of all three lists.
    const std::vector<race::Track> tracks{track("1", {0, 60, 120}), track("2", {0, 60}, true)};
    const auto now = START + 600 * MIN;
    const auto predictions = race::predict(tracks, COURSE, now);
    const auto lists = race::tent_lists(tracks, predictions, 2, now, race::Margin{});
    EXPECT_TRUE(lists.overdue.empty());
    EXPECT_TRUE(lists.to_come.empty());
    EXPECT_TRUE(lists.expected.empty());
}

TEST(TentCounts, HereThroughDroppedToComeAndPassed) {
    auto tracks = field();
    // An out time at B counts runner "1" as through B rather than here.
    tracks[0].out[2] = START + 125 * MIN;  // "1" left B
    const auto counts = race::tent_counts(tracks);
    ASSERT_EQ(counts.size(), 5u);
    struct Want {
        std::size_t here, through, dropped, to_come, passed;
    };
    const std::vector<Want> want{
        {0, 6, 0, 0, 0},  // Start: everyone went on
        {1, 4, 1, 0, 0},  // A: "late" here, "gone" dropped, the rest further on
        {2, 1, 0, 1, 1},  // B: "2" and "3" in, "1" out, "late" to come, "skipped" passed
        {1, 0, 0, 4, 0},  // C: "skipped" in
        {0, 0, 0, 5, 0},
    };
    for (std::size_t tent = 0; tent < want.size(); ++tent) {
        SCOPED_TRACE("tent " + std::to_string(tent));
        EXPECT_EQ(counts[tent].here, want[tent].here);
        EXPECT_EQ(counts[tent].through, want[tent].through);
        EXPECT_EQ(counts[tent].dropped, want[tent].dropped);
        EXPECT_EQ(counts[tent].to_come, want[tent].to_come);
        EXPECT_EQ(counts[tent].passed, want[tent].passed);
    }
}

}  // namespace
