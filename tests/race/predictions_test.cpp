#include "race/predictions.h"

#include <gtest/gtest.h>

#include "race_fixture.h"

namespace {

using race::test::MIN;
using race::test::START;
using race::test::track;

const race::Course COURSE{{{"Start", 0.0}, {"A", 10.0}, {"B", 20.0}, {"C", 35.0}, {"D", {}}}};

TEST(Predictions, LegsAndPacesFitTogether) {
    // Leg Start-A: 60 min at pace 1. Leg A-B: 90 min at pace 1, so far run only by the fast.
    const std::vector<race::Track> tracks{
        track("1", {0, 60, 150}),  // pace 1.0
        track("2", {0, 54, 135}),  // pace 0.9
        track("3", {0, 48, 120}),  // pace 0.8
        track("4", {0, 90}),       // pace 1.5, between A and B
        track("5", {0, 120}),      // pace 2.0
        track("6", {0, 66}),       // pace 1.1
        track("7", {0}),           // no leg run yet
    };
    const auto predictions = race::predict(tracks, COURSE, START + 130 * MIN);
    ASSERT_TRUE(predictions.legs[0].typical && predictions.legs[1].typical);
    const double ratio = *predictions.legs[1].typical / *predictions.legs[0].typical;
    EXPECT_NEAR(ratio, 1.5, 1e-4) << "a leg run only by the fast must not look short";
    EXPECT_EQ(predictions.legs[0].runners, 6u);
    EXPECT_EQ(predictions.legs[1].runners, 3u);
    const double one = *predictions.legs[0].typical / (60 * MIN);  // pace 1.0 as fitted
    EXPECT_NEAR(predictions.forecasts[4].pace * one, 2.0, 1e-4);
    // The slow runner: arrival at A plus twice the typical leg A-B (90 min at pace 1).
    EXPECT_NEAR(static_cast<double>(*predictions.forecasts[4].arrival[2]), START + 300 * MIN, 2);
    // Runner 7 has run no leg: it may be anyone in the field, so it is expected with the slow
    // end of the first leg (here the slowest who arrived, at 120 min), not with the middle.
    ASSERT_TRUE(predictions.forecasts[6].arrival[1]);
    EXPECT_NEAR(static_cast<double>(*predictions.forecasts[6].arrival[1]), START + 120 * MIN, 2);
    EXPECT_EQ(predictions.forecasts[6].arrival[0], std::nullopt) << "nothing before the last tent";
}

TEST(Predictions, ALegNobodyRanTakesItsDistanceAtTheFieldsTimePerKm) {
    // 6 min per km on Start-A and A-B; B-C is 15 km; C-D has no Km.
    const std::vector<race::Track> tracks{track("1", {0, 60, 120}), track("2", {0, 72, 144})};
    const auto predictions = race::predict(tracks, COURSE, START + 150 * MIN);
    ASSERT_TRUE(predictions.legs[2].typical);
    EXPECT_EQ(predictions.legs[2].runners, 0u);
    const auto& slow = predictions.forecasts[1];
    const double expected_c = 144 + 15 * 6 * 72.0 / 60;  // 15 km at the runner's 7.2 min per km
    EXPECT_NEAR(static_cast<double>(*slow.arrival[3] - START) / MIN, expected_c, 1.0);
    EXPECT_EQ(slow.arrival[4], std::nullopt) << "no distance and nobody ran it: no guess";
}

TEST(Predictions, ARunnerWhoSlowsIsExpectedLaterThanItsWholeRaceSays) {
    // Every leg takes the field 60 min; "tiring" ran three legs at that and the last in 75.
    std::vector<race::Track> tracks(5, track("field", {0, 60, 120, 180, 240}));
    tracks.push_back(track("tiring", {0, 60, 120, 195}));
    const auto predictions = race::predict(tracks, COURSE, START + 245 * MIN);
    const auto& tiring = predictions.forecasts.back();
    EXPECT_GT(tiring.pace, 1.05) << "its median leg says 1.0, its latest 1.25";
    EXPECT_LT(tiring.pace, 1.25) << "one leg is not its whole form";
    ASSERT_TRUE(tiring.arrival[4]);
    EXPECT_GT(*tiring.arrival[4], START + (195 + 63) * MIN);
}

TEST(Predictions, ARunnerStuckOnALegIsNotItsTypicalTime) {
    // A-B: three runners took 60 min, four have been on it 65 min, and "stuck" 300 min (stopped,
    // or its check-in at B went missing). Fewer than half arrived: the leg is at least 65 min.
    std::vector<race::Track> tracks(3, track("in", {0, 60, 120}));
    for (int i = 0; i < 4; ++i) tracks.push_back(track("going", {235, 295}));
    tracks.push_back(track("stuck", {0, 60}));
    const auto predictions = race::predict(tracks, COURSE, START + 360 * MIN);
    ASSERT_TRUE(predictions.legs[1].typical);
    EXPECT_GE(*predictions.legs[1].typical, 65 * MIN - 1);
    EXPECT_LT(*predictions.legs[1].typical, 70 * MIN);
    ASSERT_TRUE(predictions.forecasts[3].arrival[2]);
    EXPECT_LT(*predictions.forecasts[3].arrival[2], START + 370 * MIN);
}

TEST(Predictions, NeverBeforeTheRunnerWasLastSeen) {
    std::vector<race::Track> tracks{track("1", {0, 60}), track("2", {0, 60}), track("3", {0, 30})};
    // Runner 3 rested at A until well past when the leg's typical time would bring it to B.
    tracks[2].out[1] = START + 200 * MIN;
    const auto predictions = race::predict(tracks, COURSE, START + 200 * MIN);
    ASSERT_TRUE(predictions.forecasts[2].arrival[2]);
    EXPECT_GE(*predictions.forecasts[2].arrival[2], START + 200 * MIN);
}

TEST(Predictions, NoRunnersNoLegs) {
    const auto predictions = race::predict({}, COURSE, START);
    EXPECT_EQ(predictions.legs.size(), 4u);
    EXPECT_FALSE(predictions.legs[0].typical);
    EXPECT_TRUE(predictions.forecasts.empty());
}

}  // namespace
