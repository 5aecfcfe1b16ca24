#pragma once
// The race as one tent sees it, from the table, the course and the time: who is expected here
// and when, who is overdue on the way here, who is still to come and who passed without
// checking in; and the whole race as headquarters sees it. Runners appear with their name and
// where and when they were last seen.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "race/race_lists.h"
#include "sync/bib_table.h"

namespace checkin {

struct RaceRunner {
    std::string bib;
    std::string name;
    std::string at;         // overdue: the tent expected at
    std::string predicted;  // "HH:MM" at this tent (expected, overdue)
    std::string last_tent;  // where last seen
    std::string last_seen;  // "HH:MM"
    std::int64_t late = 0;  // overdue: minutes past the prediction
};

struct TentRace {
    bool on_course = false;  // this tent is one of the course's
    std::vector<RaceRunner> expected;
    std::vector<RaceRunner> overdue;
    std::vector<RaceRunner> to_come;
    std::vector<RaceRunner> passed;  // "passed without check-in"
};

using RunnerName = std::function<std::string(const mesh_sync::BibRow&)>;

// Every runner with a time somewhere, as a track along the course.
std::vector<race::Track> race_tracks(const mesh_sync::BibTable& rows, const race::Course& course);

TentRace tent_race(const mesh_sync::BibTable& rows, const RunnerName& name,
                   const race::Course& course, const std::string& tent, race::Seconds now,
                   const race::Margin& margin);

// The whole race, for headquarters: every tent's counts, every overdue runner, and each
// runner's times across the course.
struct TentTally {
    std::string tent;
    race::TentCount count;
};

struct RunnerLine {
    std::string bib;
    std::string name;
    std::string status;  // "dropped", "finished", "overdue" or "on course"
    std::vector<std::pair<std::string, std::string>> times;  // in, out "HH:MM" per course tent
};

struct WholeRace {
    std::vector<TentTally> tents;
    std::vector<RaceRunner> overdue;  // longest overdue first
    std::vector<RunnerLine> runners;
};

WholeRace whole_race(const mesh_sync::BibTable& rows, const RunnerName& name,
                     const race::Course& course, race::Seconds now, const race::Margin& margin);

}  // namespace checkin
