/*
 * Builds a runner's Track from its tent visits. Each visit's tent name is looked up on the course,
 * and its in and out clock texts become instants through place_time, which uses the time each one
 * was written to pick the date. The Track members then read these per-tent slots: last_tent and
 * last_seen both rest on arrival.
 */
#include "race/race_track.h"

#include <ctime>

#include "text/strings.h"

namespace race {

namespace {

constexpr Seconds DAY = 24 * 3600;
// A clock a little ahead of the writer's may stamp a time that lies after the write.
constexpr Seconds AHEAD = 3600;

// True only for exactly two ASCII digits whose value is below `below`; `value` is still written
// when the number is out of range.
bool digits(std::string_view text, int below, int& value) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return false;
    }
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return value < below;
}

}  // namespace

std::optional<Seconds> Track::arrival(std::size_t tent) const {
    // The in time is preferred, so a tent with only an out time still counts as reached.
    return in[tent] ? in[tent] : out[tent];
}

std::optional<std::size_t> Track::last_tent() const {
    // Scans from the end so the furthest tent seen wins, even when earlier tents are blank.
    for (std::size_t i = in.size(); i-- > 0;) {
        if (arrival(i)) return i;
    }
    return std::nullopt;
}

std::optional<Seconds> Track::last_seen() const {
    const auto tent = last_tent();
    if (!tent) return std::nullopt;
    // The out time counts only when it is later than the arrival.
    return out[*tent] && *out[*tent] > *arrival(*tent) ? out[*tent] : arrival(*tent);
}

std::optional<Seconds> place_time(std::string_view clock, Seconds stamp) {
    clock = text_base::trim(clock);
    int hour = 0, minute = 0, second = 0;
    // The length test comes first in the condition below, so clock[2] and the substrings are read
    // only from texts of 5 or 8 characters.
    const bool with_seconds = clock.size() == 8 && clock[5] == ':';
    if ((clock.size() != 5 && !with_seconds) || clock[2] != ':' ||
        !digits(clock.substr(0, 2), 24, hour) || !digits(clock.substr(3, 2), 60, minute) ||
        (with_seconds && !digits(clock.substr(6, 2), 60, second))) {
        return std::nullopt;
    }
    const std::time_t written = static_cast<std::time_t>(stamp);
    std::tm day{};
    localtime_r(&written, &day);
    day.tm_hour = hour;
    day.tm_min = minute;
    day.tm_sec = second;
    // -1 lets mktime work out whether daylight saving applies to that date.
    day.tm_isdst = -1;
    Seconds at = static_cast<Seconds>(std::mktime(&day));
    // Stamp 00:10 and clock "23:50": same-day 23:50 lies more than an hour ahead, so it moves back
    // a day. Stamp 23:30 and clock "00:20": same-day 00:20 plus a day lies 50 min after the stamp,
    // within the hour, so it moves forward a day.
    if (at > stamp + AHEAD) at -= DAY;
    if (at + DAY <= stamp + AHEAD) at += DAY;
    return at;
}

Track make_track(std::string bib, bool dropped, const std::vector<mesh_sync::TentVisit>& times,
                 const Course& course) {
    Track track{std::move(bib), dropped, {}, {}};
    track.in.resize(course.tents.size());
    track.out.resize(course.tents.size());
    for (const auto& each : times) {
        const auto tent = course.index_of(each.tent);
        // Visits at tents the course does not name are left out.
        if (!tent) continue;
        track.in[*tent] = place_time(each.in, each.in_version.ts);
        track.out[*tent] = place_time(each.out, each.out_version.ts);
    }
    return track;
}

}  // namespace race
