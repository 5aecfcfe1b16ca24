/*
 * Turns the tracks and their predictions into what a tent and headquarters show. overdue_runners
 * compares each live runner's forecast for its next tent, plus a margin, with `now`; tent_lists
 * keeps those bound for one tent and adds the runners expected there, still to come and passed by;
 * tent_counts tallies every tent's states from the tracks alone. Tracks and forecasts are matched
 * by index, so the predictions must come from the same tracks vector, with one arrival slot per
 * course tent.
 */
#include "race/race_lists.h"

#include <algorithm>
#include <cmath>

namespace race {

Seconds Margin::of(Seconds leg) const {
    // The larger of the floor and the rounded share: with the defaults (900 s, 0.25) a two-hour
    // leg gets 1800 s, while a forty-minute leg gets the 900 s floor.
    return std::max(least, static_cast<Seconds>(std::llround(share * static_cast<double>(leg))));
}

std::vector<Overdue> overdue_runners(const std::vector<Track>& tracks,
                                     const Predictions& predictions, Seconds now,
                                     const Margin& margin) {
    std::vector<Overdue> overdue;
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        const auto last = tracks[r].last_tent();
        // Skips runners who dropped, were never seen, or were last seen at the final tent, which
        // has no next tent.
        if (tracks[r].dropped || !last || *last + 1 >= tracks[r].in.size()) continue;
        const auto predicted = predictions.forecasts[r].arrival[*last + 1];
        if (!predicted) continue;
        // The leg is measured from the runner's own arrival at its last tent to the prediction:
        // arrived 08:00, predicted 10:00, so the margin is 1800 s and the runner is overdue after
        // 10:30.
        const Seconds since = *predicted + margin.of(*predicted - *tracks[r].arrival(*last));
        if (now > since) overdue.push_back({r, *last + 1, *predicted, since});
    }
    // The earliest `since` was passed longest ago, so ascending order puts the longest overdue
    // first.
    std::sort(overdue.begin(), overdue.end(),
              [](const Overdue& a, const Overdue& b) { return a.since < b.since; });
    return overdue;
}

TentLists tent_lists(const std::vector<Track>& tracks, const Predictions& predictions,
                     std::size_t tent, Seconds now, const Margin& margin) {
    TentLists lists;
    // The overdue list is built for the whole course and then narrowed to this tent.
    for (const auto& each : overdue_runners(tracks, predictions, now, margin)) {
        if (each.tent == tent) lists.overdue.push_back(each);
    }
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        const Track& track = tracks[r];
        const auto last = track.last_tent();
        if (!last) continue;
        // This check comes before the dropped test, so a runner seen further on counts as passed
        // here even if it later dropped.
        if (*last > tent && !track.arrival(tent)) lists.passed.push_back(r);
        // Runners at or past this tent, and dropped ones, are not still to come.
        if (*last >= tent || track.dropped) continue;
        lists.to_come.push_back(r);
        const auto predicted = predictions.forecasts[r].arrival[tent];
        const bool overdue_here =
            std::any_of(lists.overdue.begin(), lists.overdue.end(),
                        [r](const Overdue& each) { return each.runner == r; });
        // A runner overdue on the way here is listed only once, as overdue; a missing prediction
        // (a leg on the way with no typical time) keeps the runner out of the expected list but
        // still in to_come.
        if (predicted && !overdue_here) lists.expected.push_back({r, *predicted});
    }
    // Stable, so runners with the same predicted time keep their track order.
    std::stable_sort(lists.expected.begin(), lists.expected.end(),
                     [](const Due& a, const Due& b) { return a.predicted < b.predicted; });
    return lists;
}

std::vector<TentCount> tent_counts(const std::vector<Track>& tracks) {
    // Takes the tent count from the first track, so every track must have been built against the
    // same course.
    const std::size_t tents = tracks.empty() ? 0 : tracks.front().in.size();
    std::vector<TentCount> counts(tents);
    for (const auto& track : tracks) {
        const auto last = track.last_tent();
        if (!last) continue;
        for (std::size_t tent = 0; tent < tents; ++tent) {
            TentCount& count = counts[tent];
            const bool here = track.arrival(tent).has_value();
            // A tent before the furthest one seen counts as through when the runner arrived there
            // and as passed when it did not.
            if (tent < *last) {
                (here ? count.through : count.passed) += 1;
            } else if (tent == *last) {
                if (track.dropped) {
                    ++count.dropped;
                } else {
                    (track.out[tent] ? count.through : count.here) += 1;
                }
            } else if (!track.dropped) {
                // Tents beyond the last one seen are still to come, unless the runner dropped.
                ++count.to_come;
            }
        }
    }
    return counts;
}

}  // namespace race
