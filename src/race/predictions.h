#pragma once
// Expected arrivals. Each leg (tent to next tent, arrival to arrival) has a typical time, and
// each runner a pace relative to it; both are medians fitted together (a median polish), so a
// leg run only by the fast runners so far is not taken for a short one, and the runners still on
// a leg count as taking at least as long as they have been going. A leg nobody has finished yet
// takes its distance at the field's time per km. A runner's arrival at a later tent is the
// arrival at the last tent seen plus the typical legs times the runner's recent pace (its latest
// legs weigh most; with none run yet, the pace of the field's slow end), and never before the
// time the runner was last seen.

#include <cstddef>
#include <optional>
#include <vector>

#include "race/race_track.h"

namespace race {

struct Leg {
    std::optional<double> typical;  // seconds at pace 1.0; nothing when neither run nor measured
    std::size_t runners = 0;        // how many ran it from tent to next tent
};

struct Forecast {
    double pace = 1.0;  // own time over the typical time, recent legs weighing most
    // Per course tent; set only for tents after the last one seen.
    std::vector<std::optional<Seconds>> arrival;
};

struct Predictions {
    std::vector<Leg> legs;            // leg i runs from tent i to tent i + 1
    std::vector<Forecast> forecasts;  // one per track, in the same order
};

// `now` tells how long the runners still on a leg have been going.
Predictions predict(const std::vector<Track>& tracks, const Course& course, Seconds now);

}  // namespace race
