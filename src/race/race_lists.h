#pragma once
// What a tent and headquarters ask of the predictions: who is expected and when, who is
// overdue, who is still to come, who passed without checking in, and each tent's counts.

#include <cstddef>
#include <vector>

#include "race/predictions.h"

namespace race {

// How far past the prediction a runner is overdue: the larger of `least` and `share` of the
// leg's predicted time.
struct Margin {
    Seconds least = 15 * 60;
    double share = 0.25;

    Seconds of(Seconds leg) const;
};

struct Due {
    std::size_t runner;  // index into the tracks
    Seconds predicted;
};

struct Overdue {
    std::size_t runner;
    std::size_t tent;  // where the runner was expected next
    Seconds predicted;
    Seconds since;  // the prediction plus the margin
};

// Runners not dropped and not at the finish whose next tent's prediction plus the margin lies
// before `now`, longest overdue first. A runner seen at any later tent has a later last tent and
// so is never overdue here.
std::vector<Overdue> overdue_runners(const std::vector<Track>& tracks,
                                     const Predictions& predictions, Seconds now,
                                     const Margin& margin);

struct TentLists {
    std::vector<Due> expected;         // due here, not overdue here; soonest first
    std::vector<Overdue> overdue;      // overdue on the way here
    std::vector<std::size_t> to_come;  // seen before this tent, not here or later, not dropped
    std::vector<std::size_t> passed;   // seen at a later tent but never here
};

TentLists tent_lists(const std::vector<Track>& tracks, const Predictions& predictions,
                     std::size_t tent, Seconds now, const Margin& margin);

struct TentCount {
    std::size_t here = 0;     // in, not out, not seen further on, not dropped
    std::size_t through = 0;  // out, or seen further on
    std::size_t dropped = 0;  // dropped with this as the last tent seen
    std::size_t to_come = 0;  // seen before this tent, not here or later, not dropped
    std::size_t passed = 0;   // seen further on but never here
};

std::vector<TentCount> tent_counts(const std::vector<Track>& tracks);

}  // namespace race
