#include "race/predictions.h"

#include <algorithm>
#include <cmath>

namespace race {

namespace {

// Rounds of the fit: it settles within a few on real races; the limit only bounds the work.
constexpr int MOST_ROUNDS = 25;
constexpr double SETTLED = 1e-6;  // the largest change of a pace that still counts as none
// A runner's forecast pace weighs its legs so that one this many legs back counts half as much
// as the latest: runners tire at their own rate, and the whole-race median lags behind that.
constexpr double HALF_WEIGHT_LEGS = 3;
// A runner with no leg run yet may be anyone in the field: it gets the pace that this share of
// the first leg's runners beat, so it is not overdue for being slower than the field's middle.
constexpr double NO_LEG_SHARE = 0.9;

double median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    if (values.size() % 2 == 1) return values[middle];
    const double upper = values[middle];
    return (upper + *std::max_element(values.begin(),
                                      values.begin() + static_cast<std::ptrdiff_t>(middle))) /
           2;
}

// The runner's time between two tents seen one after the other (others may lie between).
struct Span {
    std::size_t from;
    std::size_t to;
    double seconds;
};

std::vector<Span> spans_of(const Track& track) {
    std::vector<Span> spans;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < track.in.size(); ++i) {
        if (!track.arrival(i)) continue;
        if (previous) {
            const auto seconds = *track.arrival(i) - *track.arrival(*previous);
            if (seconds > 0) spans.push_back({*previous, i, static_cast<double>(seconds)});
        }
        previous = i;
    }
    return spans;
}

std::optional<double> typical_between(const std::vector<Leg>& legs, std::size_t from,
                                      std::size_t to) {
    double sum = 0;
    for (std::size_t leg = from; leg < to; ++leg) {
        if (!legs[leg].typical) return std::nullopt;
        sum += *legs[leg].typical;
    }
    return sum;
}

// Own time over the typical time per span, in course order; spans over a leg with no typical
// time are left out.
std::vector<double> ratios_of(const std::vector<Span>& spans, const std::vector<Leg>& legs) {
    std::vector<double> ratios;
    for (const auto& span : spans) {
        const auto typical = typical_between(legs, span.from, span.to);
        if (typical && *typical > 0) ratios.push_back(span.seconds / *typical);
    }
    return ratios;
}

// The pace the legs are fitted with: the median over the runner's spans, which one long rest
// does not move; 1.0 when none is known.
double pace_of(const std::vector<Span>& spans, const std::vector<Leg>& legs) {
    auto ratios = ratios_of(spans, legs);
    return ratios.empty() ? 1.0 : median(std::move(ratios));
}

// The pace a forecast uses: the mean of the runner's spans, the later ones weighing more.
std::optional<double> recent_pace(const std::vector<Span>& spans, const std::vector<Leg>& legs) {
    const auto ratios = ratios_of(spans, legs);
    if (ratios.empty()) return std::nullopt;
    const double step = std::pow(0.5, 1 / HALF_WEIGHT_LEGS);
    double weight = 1, weights = 0, sum = 0;
    for (auto ratio = ratios.rbegin(); ratio != ratios.rend(); ++ratio) {
        sum += weight * *ratio;
        weights += weight;
        weight *= step;
    }
    return sum / weights;
}

// A leg time at pace 1.0: run, or still running (what has passed so far is a lower bound).
struct LegTime {
    double seconds;
    bool arrived;
};

// The time `share` of the runners take, some of the times being only lower bounds (the
// Kaplan-Meier estimate): the runners still on a leg are the slower ones, so leaving them out
// would make it look short. When fewer than that share have arrived, what is known for sure: at
// least the longest time of one who arrived, and at least that share of all the times, bounds
// counted as times; not the longest bound, which is a runner who stopped or whose next check-in
// went missing and goes on growing. With nobody arrived, the longest time seen: nothing better
// is known, and nobody on the leg looks overdue.
double quantile_with_bounds(std::vector<LegTime> times, double share) {
    std::sort(times.begin(), times.end(), [](const LegTime& a, const LegTime& b) {
        return a.seconds < b.seconds || (a.seconds == b.seconds && a.arrived && !b.arrived);
    });
    double still_going = 1;
    std::size_t at_risk = times.size();
    std::optional<double> longest_arrived;
    for (const auto& time : times) {
        if (time.arrived) {
            still_going *= static_cast<double>(at_risk - 1) / static_cast<double>(at_risk);
            if (still_going <= 1 - share) return time.seconds;
            longest_arrived = time.seconds;
        }
        --at_risk;
    }
    if (!longest_arrived) return times.back().seconds;
    const auto at_share = static_cast<std::size_t>(share * static_cast<double>(times.size() - 1));
    return std::max(*longest_arrived, times[at_share].seconds);
}

double median_with_bounds(std::vector<LegTime> times) {
    return quantile_with_bounds(std::move(times), 0.5);
}

struct Fit {
    std::vector<Leg> legs;
    std::vector<double> paces;
    // Per leg nobody has finished: how long those on it have been going, at pace 1.0.
    std::vector<double> going_for;
    double no_leg_pace = 1.0;  // for runners who have run no leg yet
};

// The leg times of one round: each runner's legs over its pace, and how long the runners not
// yet at their next tent have been going.
std::vector<std::vector<LegTime>> leg_times(const std::vector<Track>& tracks,
                                            const std::vector<std::vector<Span>>& spans,
                                            const std::vector<double>& paces, std::size_t leg_count,
                                            Seconds now) {
    std::vector<std::vector<LegTime>> times(leg_count);
    for (std::size_t r = 0; r < spans.size(); ++r) {
        for (const auto& span : spans[r]) {
            if (span.to == span.from + 1)
                times[span.from].push_back({span.seconds / paces[r], true});
        }
        const auto last = tracks[r].last_tent();
        if (tracks[r].dropped || !last || *last >= leg_count) continue;
        const auto going = static_cast<double>(now - *tracks[r].arrival(*last));
        if (going > 0) times[*last].push_back({going / paces[r], false});
    }
    return times;
}

// Legs and paces fitted to each other: each leg's typical time is the median of its runners'
// times over their paces, each pace the median of the runner's times over the typical ones.
Fit fit(const std::vector<Track>& tracks, const std::vector<std::vector<Span>>& spans,
        std::size_t leg_count, Seconds now) {
    Fit fit{std::vector<Leg>(leg_count), std::vector<double>(tracks.size(), 1.0),
            std::vector<double>(leg_count)};
    auto raw = leg_times(tracks, spans, fit.paces, leg_count, now);
    const auto first = std::find_if(raw.begin(), raw.end(), [](const auto& times) {
        return std::any_of(times.begin(), times.end(), [](const LegTime& t) { return t.arrived; });
    });
    const auto anchor = static_cast<std::size_t>(first - raw.begin());  // leg_count: none
    const double anchor_time = first == raw.end() ? 0.0 : median_with_bounds(*first);
    if (anchor_time > 0) {
        fit.no_leg_pace = quantile_with_bounds(std::move(*first), NO_LEG_SHARE) / anchor_time;
    }
    for (int round = 0; round < MOST_ROUNDS; ++round) {
        const std::vector<double> before = fit.paces;
        auto times = leg_times(tracks, spans, fit.paces, leg_count, now);
        for (std::size_t leg = 0; leg < leg_count; ++leg) {
            Leg& each = fit.legs[leg];
            each.runners = static_cast<std::size_t>(std::count_if(
                times[leg].begin(), times[leg].end(), [](const LegTime& t) { return t.arrived; }));
            if (times[leg].empty()) continue;
            const double typical = median_with_bounds(std::move(times[leg]));
            if (each.runners > 0) {
                each.typical = typical;
            } else {
                fit.going_for[leg] = typical;
            }
        }
        for (std::size_t r = 0; r < spans.size(); ++r) fit.paces[r] = pace_of(spans[r], fit.legs);
        // Pace 1.0 is the middle runner's on the first leg, counting those still on it.
        if (anchor == leg_count || !fit.legs[anchor].typical) continue;
        const double scale = anchor_time / *fit.legs[anchor].typical;
        double change = 0;
        for (std::size_t r = 0; r < fit.paces.size(); ++r) {
            if (!spans[r].empty()) fit.paces[r] /= scale;
            change = std::max(change, std::abs(fit.paces[r] - before[r]));
        }
        for (auto& leg : fit.legs) {
            if (leg.typical) *leg.typical *= scale;
        }
        for (auto& going : fit.going_for) going *= scale;
        if (change < SETTLED) break;
    }
    return fit;
}

// A leg nobody has finished: its distance at the field's typical time per km, and never less
// than the runners on it have been going; with no distance, that long.
void fill_unfinished(Fit& fit, const Course& course) {
    std::vector<Leg>& legs = fit.legs;
    std::vector<double> per_km;
    for (std::size_t leg = 0; leg < legs.size(); ++leg) {
        const auto km = course.leg_km(leg);
        if (legs[leg].typical && km && *km > 0) per_km.push_back(*legs[leg].typical / *km);
    }
    const bool measured = !per_km.empty();
    const double field = measured ? median(std::move(per_km)) : 0.0;
    for (std::size_t leg = 0; leg < legs.size(); ++leg) {
        const auto km = course.leg_km(leg);
        if (legs[leg].typical) continue;
        if (km && measured) {
            legs[leg].typical = std::max(*km * field, fit.going_for[leg]);
        } else if (fit.going_for[leg] > 0) {
            legs[leg].typical = fit.going_for[leg];
        }
    }
}

}  // namespace

Predictions predict(const std::vector<Track>& tracks, const Course& course, Seconds now) {
    const std::size_t tents = course.tents.size();
    std::vector<std::vector<Span>> spans;
    spans.reserve(tracks.size());
    for (const auto& track : tracks) spans.push_back(spans_of(track));
    Fit fitted = fit(tracks, spans, tents == 0 ? 0 : tents - 1, now);
    fill_unfinished(fitted, course);
    Predictions predictions{std::move(fitted.legs), {}};
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        const double pace = recent_pace(spans[r], predictions.legs).value_or(fitted.no_leg_pace);
        Forecast forecast{pace, std::vector<std::optional<Seconds>>(tents)};
        const auto last = tracks[r].last_tent();
        if (last) {
            const Seconds from = *tracks[r].arrival(*last);
            const Seconds seen = *tracks[r].last_seen();
            double ahead = 0;
            for (std::size_t leg = *last; leg + 1 < tents && predictions.legs[leg].typical; ++leg) {
                ahead += *predictions.legs[leg].typical * pace;
                forecast.arrival[leg + 1] =
                    std::max(seen, from + static_cast<Seconds>(std::llround(ahead)));
            }
        }
        predictions.forecasts.push_back(std::move(forecast));
    }
    return predictions;
}

}  // namespace race
