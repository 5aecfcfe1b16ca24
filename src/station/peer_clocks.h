#pragma once
// How far the other stations' clocks are from this one's, judged from what their lines carry.
// A station numbers each line it sends with its clock in milliseconds, so a line heard at once
// tells its sender's clock; a line that came late (a relay's backlog, a queue behind a radio) only
// makes its sender look behind. So the line that looks newest over the last minutes counts, and
// "behind" needs lines heard minutes apart (a backlog comes in one burst). An in or out time taken
// at the moment of the edit holds its author's wall clock beside the edit's Unix stamp, so it also
// tells a wall clock or time zone set wrong; times typed from paper (whole minutes) are left out.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sync/record_line.h"

namespace checkin {

struct ClockSkew {
    std::string station;
    std::int64_t seconds = 0;  // its clock minus ours

    bool operator==(const ClockSkew&) const = default;
};

class PeerClocks {
public:
    static constexpr std::int64_t TOLERANCE_S = 120;
    static constexpr std::int64_t WINDOW_MS = 10 * 60'000;  // how long a line's number counts
    static constexpr std::int64_t WALL_WINDOW_S = 3600;     // how old an edit's time may be
    static constexpr std::size_t WALL_SAMPLES = 15;         // newest edits kept per author
    static constexpr std::size_t WALL_ENOUGH = 3;           // edits needed to judge a wall clock

    explicit PeerClocks(std::string own_station) : _own(std::move(own_station)) {}

    // A record line heard at `now_ms` (this station's clock, Unix milliseconds).
    void heard(const mesh_sync::RecordLine& line, std::int64_t now_ms);
    // Every station whose clock could be judged, by name.
    std::vector<ClockSkew> skews(std::int64_t now_ms);

private:
    std::string _own;
    // Sender -> minute heard -> the largest (line number - time heard) in it, milliseconds.
    std::map<std::string, std::map<std::int64_t, std::int64_t>> _numbers;
    // Author -> (edit stamp, register) -> its wall clock minus ours at that stamp, seconds.
    std::map<std::string, std::map<std::pair<std::int64_t, std::string>, std::int64_t>> _walls;
};

// "" when every clock judged lies within TOLERANCE_S of ours; else the warning every page shows.
std::string clock_warning(const std::vector<ClockSkew>& skews);

}  // namespace checkin
