/*
 * Estimates each other station's clock offset from two sources and words a warning from the
 * result. heard files line numbers per sender in one-minute buckets, and wall-clock edit times per
 * author. skews ages out both, judges the line-number offset and a median wall offset, and adds
 * them per station. clock_warning decides whether this station or the others are off.
 */
#include "station/peer_clocks.h"

#include <algorithm>
#include <cstdlib>

#include "race/race_track.h"

namespace checkin {

namespace {

constexpr std::int64_t DAY_S = 24 * 3600;
constexpr std::int64_t MINUTE_MS = 60'000;
// A line number further than this from our clock is a counter, not a clock.
constexpr std::int64_t PLAUSIBLE_MS = DAY_S * 1000;

// The difference of two times of day, the short way round the clock.
std::int64_t around_the_clock(std::int64_t seconds) {
    // Folds any difference into the range -43200 to 43199 seconds: 86000 becomes -400, and -3600
    // stays -3600.
    seconds = ((seconds % DAY_S) + DAY_S) % DAY_S;
    return seconds >= DAY_S / 2 ? seconds - DAY_S : seconds;
}

// "7 min ahead of this station's"; `whose` empty for "62 min behind".
std::string minutes_off(std::int64_t seconds, const std::string& whose) {
    // Rounds to the nearest minute: 89 s shows as 1 min and 90 s as 2.
    const std::string minutes = std::to_string((std::abs(seconds) + 30) / 60) + " min ";
    if (whose.empty()) return minutes + (seconds > 0 ? "ahead" : "behind");
    return minutes + (seconds > 0 ? "ahead of " : "behind ") + whose;
}

}  // namespace

void PeerClocks::heard(const mesh_sync::RecordLine& line, std::int64_t now_ms) {
    // A sequence number within a day of our clock is taken as the sender's clock. Each minute
    // keeps only its largest offset, since delay can only lower it.
    if (line.sender != _own && line.seq > 0 && std::abs(line.seq - now_ms) < PLAUSIBLE_MS) {
        const auto [latest, first] =
            _numbers[line.sender].try_emplace(now_ms / MINUTE_MS, line.seq - now_ms);
        if (!first) latest->second = std::max(latest->second, line.seq - now_ms);
    }
    const auto& author = line.record.version.station;
    const bool a_time = line.key.kind == mesh_sync::RecordKind::in_time ||
                        line.key.kind == mesh_sync::RecordKind::out_time;
    const std::string& wall = line.record.first;
    const std::int64_t stamp = line.record.version.ts;
    // Typed times are whole minutes ("HH:MM:00"); one taken at the entry has its seconds.
    const bool taken_at_entry = wall.size() == 8 && !wall.ends_with(":00");
    if (author == _own || !a_time || !taken_at_entry ||
        stamp * 1000 < now_ms - WALL_WINDOW_S * 1000) {
        return;
    }
    const auto placed = race::place_time(wall, stamp);
    if (!placed) return;
    auto& samples = _walls[author];
    // Keyed by stamp first, so the erase below drops the oldest edit once more than 15 are kept,
    // even if that is the one just added.
    samples[{stamp, line.bib + "\t" + line.key.tent}] = around_the_clock(*placed - stamp);
    if (samples.size() > WALL_SAMPLES) samples.erase(samples.begin());
}

std::vector<ClockSkew> PeerClocks::skews(std::int64_t now_ms) {
    std::map<std::string, std::int64_t> judged;
    for (auto station = _numbers.begin(); station != _numbers.end();) {
        auto& minutes = station->second;
        // Keeps only the buckets from the minute ten minutes ago onward.
        minutes.erase(minutes.begin(), minutes.lower_bound((now_ms - WINDOW_MS) / MINUTE_MS));
        if (minutes.empty()) {
            station = _numbers.erase(station);
            continue;
        }
        std::int64_t newest = minutes.begin()->second;
        for (const auto& [minute, latest] : minutes) newest = std::max(newest, latest);
        const bool spread = minutes.rbegin()->first - minutes.begin()->first >= 2;
        // An offset more than 120 s behind counts only when buckets lie at least two minutes
        // apart. A single-minute burst whose newest offset is -300000 ms is not judged.
        if (newest >= -TOLERANCE_S * 1000 || spread) judged[station->first] = newest / 1000;
        ++station;
    }
    for (auto& [author, samples] : _walls) {
        std::erase_if(samples, [&](const auto& sample) {
            return sample.first.first * 1000 < now_ms - WALL_WINDOW_S * 1000;
        });
        if (samples.size() < WALL_ENOUGH) continue;
        std::vector<std::int64_t> walls;
        for (const auto& [edit, wall] : samples) walls.push_back(wall);
        std::nth_element(walls.begin(), walls.begin() + walls.size() / 2, walls.end());
        // This is the upper median for an even count. It is added to the line-number skew when one
        // was judged, and otherwise starts from zero.
        judged[author] += walls[walls.size() / 2];
    }
    std::vector<ClockSkew> skews;
    for (const auto& [station, seconds] : judged) skews.push_back({station, seconds});
    return skews;
}

std::string clock_warning(const std::vector<ClockSkew>& skews) {
    std::vector<const ClockSkew*> off;
    std::size_t ahead = 0;
    for (const auto& skew : skews) {
        if (std::abs(skew.seconds) <= PeerClocks::TOLERANCE_S) continue;
        off.push_back(&skew);
        if (skew.seconds > 0) ++ahead;
    }
    if (off.empty()) return {};
    // Most of the others off the same way: the odd clock is ours.
    const std::size_t same_way = std::max(ahead, off.size() - ahead);
    if (skews.size() >= 2 && same_way * 2 > skews.size()) {
        std::vector<std::int64_t> seconds;
        for (const auto& skew : skews) seconds.push_back(skew.seconds);
        std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
        return "Clock trouble: this computer's clock is " +
               minutes_off(-seconds[seconds.size() / 2], "the other stations'") +
               ". Set its time and time zone.";
    }
    std::string text = "Clock trouble: ";
    // Only the first station is compared with "this station's" in words; later ones just say ahead
    // or behind.
    for (std::size_t i = 0; i < off.size(); ++i) {
        text += (i > 0 ? ", the clock of " : "the clock of ") + off[i]->station + " is " +
                minutes_off(off[i]->seconds, i == 0 ? "this station's" : "");
    }
    return text + ". Times entered there are off by as much.";
}

}  // namespace checkin
