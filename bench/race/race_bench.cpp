// A race made up runner by runner, fed to the predictions minute by minute as a station would
// hear it: each runner has a pace of its own, slows as the night goes on and varies leg to leg;
// some drop (reported), some stop somewhere on a leg without a word, some check-ins are never
// made, and the rest reach the station late and out of order. It prints the error of each
// next-tent prediction per leg (as a share of the runner's real leg time) and how the overdue
// flags fell, ending with one summary line.
//
//   bench_race [RUNNERS] [SEED]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "race/race_lists.h"

namespace {

using race::Seconds;

constexpr Seconds MIN = 60;
constexpr Seconds START = 1'781'000'000;
constexpr std::size_t ENOUGH_RUNNERS = 20;  // a leg's errors count once this many ran it
constexpr double REST = 10 * MIN;           // the longest stop at a tent

struct Passage {
    Seconds in = 0;
    Seconds out = 0;
    Seconds heard = 0;  // when the station learns of the in time (the out time as late after it)
    bool recorded = true;
};

struct Runner {
    std::vector<Passage> real;     // the whole course, as if the runner went on to the finish
    std::vector<Seconds> typical;  // per leg: the runner's own time, without the leg's chance
    std::size_t stops_after = 0;   // the last tent reached
    bool stops = false;            // stops before the finish
    bool reported = false;         // the drop reaches the stations
    Seconds drop_heard = 0;
    Seconds stop_time = 0;  // when the runner stopped moving
};

struct Generated {
    race::Course course;
    std::vector<Runner> runners;
    Seconds end = 0;
};

Generated generate(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 1);
    Generated race;
    double km = 0;
    std::vector<double> terrain;  // per leg: how much slower than flat ground
    for (int tent = 0; tent < 15; ++tent) {
        race.course.tents.push_back({tent == 0 ? "Start" : "Aid " + std::to_string(tent), km});
        km += 6 + 8 * unit(random);
        terrain.push_back(0.7 + 1.0 * unit(random));
    }
    const std::size_t tents = race.course.tents.size();
    for (std::size_t i = 0; i < count; ++i) {
        Runner runner;
        const double pace = 6.0 * std::exp(0.3 * normal(random)) * MIN;  // per flat km
        const double fade = 0.03 * unit(random);                         // slower each leg
        Seconds at = START + static_cast<Seconds>(unit(random) * 3 * MIN);
        for (std::size_t tent = 0; tent < tents; ++tent) {
            Passage passage;
            if (tent > 0) {
                const double leg = *race.course.leg_km(tent - 1) * pace * terrain[tent - 1] *
                                   (1 + fade * static_cast<double>(tent));
                // A leg counts from arrival to arrival, so it holds the rest at the tent it
                // leaves; nobody rests at the start.
                runner.typical.push_back(static_cast<Seconds>(leg + (tent > 1 ? REST / 2 : 0)));
                at += static_cast<Seconds>(leg * std::exp(0.08 * normal(random)));
            }
            passage.in = at;
            at += static_cast<Seconds>(tent == 0 ? 0 : unit(random) * REST);
            passage.out = at;
            const double late = unit(random);
            passage.heard =
                passage.in + (late < 0.7 ? static_cast<Seconds>(unit(random) * 2 * MIN)
                              : late < 0.95
                                  ? static_cast<Seconds>(unit(random) * 20 * MIN)
                                  : static_cast<Seconds>(20 * MIN + unit(random) * 40 * MIN));
            passage.recorded = tent == 0 || unit(random) > 0.03;
            runner.real.push_back(passage);
        }
        runner.stops_after = tents - 1;
        const double fate = unit(random);
        if (fate < 0.16) {
            runner.stops = true;
            runner.reported = fate < 0.10;
            runner.stops_after = 1 + static_cast<std::size_t>(unit(random) * (tents - 2));
            const Passage& last = runner.real[runner.stops_after];
            // A reported drop happens at the tent; a runner who stops unreported does so on
            // the way to the next one.
            runner.stop_time =
                runner.reported
                    ? last.out
                    : last.out + static_cast<Seconds>(
                                     unit(random) *
                                     static_cast<double>(runner.real[runner.stops_after + 1].in -
                                                         last.out));
            runner.drop_heard = last.out + 5 * MIN + static_cast<Seconds>(unit(random) * 30 * MIN);
            runner.real[runner.stops_after].recorded = true;
        }
        race.end = std::max(race.end, runner.real.back().in + 3 * 3600);
        race.runners.push_back(std::move(runner));
    }
    return race;
}

// What the station knows at `now`.
std::vector<race::Track> known_at(const Generated& race, Seconds now) {
    std::vector<race::Track> tracks;
    const std::size_t tents = race.course.tents.size();
    for (std::size_t r = 0; r < race.runners.size(); ++r) {
        const Runner& runner = race.runners[r];
        race::Track track{std::to_string(r + 1), runner.reported && runner.drop_heard <= now,
                          std::vector<std::optional<Seconds>>(tents),
                          std::vector<std::optional<Seconds>>(tents)};
        for (std::size_t tent = 0; tent <= runner.stops_after; ++tent) {
            const Passage& passage = runner.real[tent];
            if (!passage.recorded || passage.heard > now) continue;
            track.in[tent] = passage.in;
            if (passage.heard + (passage.out - passage.in) <= now) track.out[tent] = passage.out;
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// Whether a station that knew the runner's own pace would flag it on the way to `tent` too:
// the check-in there was missed, or heard only after the runner's own time for the leg plus the
// margin (late data, or a leg run that much slower).
bool owed_a_flag(const Runner& runner, std::size_t tent, const race::Margin& margin) {
    const Seconds leg = runner.typical[tent - 1];
    const Passage& there = runner.real[tent];
    return !there.recorded || there.heard > runner.real[tent - 1].in + leg + margin.of(leg);
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 250;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
    const Generated race = generate(count, seed);
    const std::size_t tents = race.course.tents.size();
    const race::Margin margin;

    std::vector<std::vector<double>> errors(tents - 1);  // per leg, once ENOUGH_RUNNERS ran it
    std::vector<double> all_errors;
    std::vector<std::optional<std::size_t>> predicted_from(count);  // last tent already judged
    std::vector<std::optional<Seconds>> first_flag(count);
    std::vector<Seconds> margin_at_flag(count);  // the margin the station gave that first flag
    std::set<std::size_t> moving_flagged;
    std::set<std::size_t> flagged_on_the_way;  // not at the next tent yet
    std::set<std::size_t> flagged_too_early;   // the runner's own pace would not have flagged it
    std::size_t flagged_after_later = 0;
    std::size_t dropped_flagged = 0;
    for (Seconds now = START; now <= race.end; now += MIN) {
        const auto tracks = known_at(race, now);
        const auto predictions = race::predict(tracks, race.course, now);
        for (std::size_t r = 0; r < count; ++r) {
            const auto last = tracks[r].last_tent();
            const Runner& runner = race.runners[r];
            if (!last || *last + 1 >= tents || predicted_from[r] == last) continue;
            predicted_from[r] = last;
            const auto predicted = predictions.forecasts[r].arrival[*last + 1];
            if (!predicted || *last + 1 > runner.stops_after) continue;
            const double leg =
                static_cast<double>(runner.real[*last + 1].in - runner.real[*last].in);
            const double error =
                std::abs(static_cast<double>(*predicted - runner.real[*last + 1].in)) / leg;
            if (predictions.legs[*last].runners >= ENOUGH_RUNNERS) {
                errors[*last].push_back(error);
                all_errors.push_back(error);
            }
        }
        for (const auto& flag : race::overdue_runners(tracks, predictions, now, margin)) {
            const Runner& runner = race.runners[flag.runner];
            for (std::size_t tent = flag.tent; tent <= runner.stops_after; ++tent) {
                const Passage& passage = runner.real[tent];
                if (passage.recorded && passage.heard <= now) ++flagged_after_later;
            }
            const bool stopped = runner.stops && now >= runner.stop_time;
            if (!stopped) moving_flagged.insert(flag.runner);
            if (!stopped && now < runner.real[flag.tent].in) flagged_on_the_way.insert(flag.runner);
            if (!stopped && !owed_a_flag(runner, flag.tent, margin)) {
                flagged_too_early.insert(flag.runner);
            }
            if (stopped && runner.reported) ++dropped_flagged;
            if (stopped && !first_flag[flag.runner]) {
                first_flag[flag.runner] = now;
                margin_at_flag[flag.runner] = flag.since - flag.predicted;
            }
        }
    }

    std::printf("%zu runners, %zu tents, seed %u\n", count, tents, seed);
    std::printf("leg                 predictions  median error  p90 error\n");
    for (std::size_t leg = 0; leg + 1 < tents; ++leg) {
        if (errors[leg].empty()) continue;
        std::printf("%-8s -> %-8s %11zu  %11.1f%%  %8.1f%%\n", race.course.tents[leg].name.c_str(),
                    race.course.tents[leg + 1].name.c_str(), errors[leg].size(),
                    100 * percentile(errors[leg], 0.5), 100 * percentile(errors[leg], 0.9));
    }
    // A runner who stopped unreported should be flagged by the time its own pace would have
    // brought it to the next tent plus the margin the station gave it (a share of the leg time
    // it predicted), or as soon as the station heard of its last check-in if that came later.
    std::size_t stopped = 0, stopped_flagged = 0;
    double latest = -1e9;
    for (std::size_t r = 0; r < count; ++r) {
        const Runner& runner = race.runners[r];
        if (!runner.stops || runner.reported) continue;
        ++stopped;
        if (!first_flag[r]) continue;
        ++stopped_flagged;
        const std::size_t last = runner.stops_after;  // its last check-in is always made
        const Seconds due =
            std::max(runner.real[last].in + runner.typical[last] + margin_at_flag[r],
                     runner.real[last].heard);
        latest = std::max(latest, static_cast<double>(*first_flag[r] - due) / MIN);
    }
    std::printf("stopped without a report: %zu, %zu flagged\n", stopped, stopped_flagged);
    std::printf("flag-minutes of dropped runners before their drop was heard: %zu\n",
                dropped_flagged);
    std::printf("flags on runners already seen further on: %zu\n", flagged_after_later);
    std::printf("moving runners flagged before reaching the next tent: %zu\n",
                flagged_on_the_way.size());
    std::printf(
        "moving runners flagged by a prediction too early: %zu (the rest had a check-in missed "
        "or heard after their own pace plus the margin)\n",
        flagged_too_early.size());
    std::printf(
        "predictions: median error %.1f%% of leg time, p90 %.1f%%; overdue: %zu stopped runners "
        "flagged, %zu moving runners flagged, latest flag %ld min after margin\n",
        100 * percentile(all_errors, 0.5), 100 * percentile(all_errors, 0.9), stopped_flagged,
        moving_flagged.size(), stopped_flagged ? std::lround(latest) : 0L);
    return 0;
}
