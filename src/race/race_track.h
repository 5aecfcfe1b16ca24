#pragma once
// A runner's passage along the course as instants: the in and out time at each tent of the
// course (tents off the course are left out), and whether the runner dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/course_csv.h"
#include "sync/runner_records.h"

namespace race {

using Seconds = std::int64_t;  // Unix seconds

struct Track {
    std::string bib;
    bool dropped = false;
    std::vector<std::optional<Seconds>> in;   // per course tent
    std::vector<std::optional<Seconds>> out;  // per course tent

    // In, else out: when the runner reached the tent.
    std::optional<Seconds> arrival(std::size_t tent) const;
    // The furthest tent along the course where the runner was seen; nothing when nowhere.
    std::optional<std::size_t> last_tent() const;
    // The latest time the runner was seen at its last tent.
    std::optional<Seconds> last_seen() const;
};

// The instant a local clock time "HH:MM" or "HH:MM:SS" stands for, on the day that puts it at
// most an hour after `stamp` (when it was written): times typed from paper come later, never
// much earlier. Nothing for a text that is no clock time.
std::optional<Seconds> place_time(std::string_view clock, Seconds stamp);

Track make_track(std::string bib, bool dropped, const std::vector<mesh_sync::TentVisit>& times,
                 const Course& course);

}  // namespace race
