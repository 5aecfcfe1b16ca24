/*
 * Turns the synced bib table into race views: one tent's expected, overdue, to-come and passed
 * lists, and the whole race for headquarters. Rows with records become tracks along the course.
 * Predictions from those tracks feed the race library's list and overdue functions. Their runner
 * indexes point back into the same track vector, and race_runner turns each index into a named
 * RaceRunner with its last known position.
 */
#include "race_board.h"

#include "text/time_stamp.h"

namespace checkin {

namespace {

// Takes the five characters at offset 11 of the local stamp, its "HH:MM" part.
std::string hour_minute(race::Seconds at) {
    return text_base::local_stamp(static_cast<std::time_t>(at)).substr(11, 5);
}

// A drop record only counts when its first value is non-empty, so a drop that was cleared reads as
// not dropped.
bool dropped(const mesh_sync::BibRow& row) {
    const auto drop = row.records.find({mesh_sync::RecordKind::drop, {}});
    return drop != row.records.end() && !drop->second.first.empty();
}

// An absent time becomes an empty string, so tents a runner has not reached print blank.
std::string hour_minute(const std::optional<race::Seconds>& at) {
    return at ? hour_minute(*at) : std::string();
}

RaceRunner race_runner(const race::Track& track, const mesh_sync::BibTable& rows,
                       const RunnerName& name, const race::Course& course) {
    const mesh_sync::BibRow* row = rows.find(track.bib);
    // A bib with no row in the table gets an empty name instead of calling `name`.
    RaceRunner made{track.bib, row ? name(*row) : std::string(), {}, {}, {}, {}, 0};
    // Dereferencing last_seen assumes the track sets it whenever last_tent is set.
    if (const auto last = track.last_tent()) {
        made.last_tent = course.tents[*last].name;
        made.last_seen = hour_minute(*track.last_seen());
    }
    return made;
}

RaceRunner overdue_runner(const std::vector<race::Track>& tracks, const race::Overdue& overdue,
                          const mesh_sync::BibTable& rows, const RunnerName& name,
                          const race::Course& course, race::Seconds now) {
    RaceRunner made = race_runner(tracks[overdue.runner], rows, name, course);
    made.at = course.tents[overdue.tent].name;
    made.predicted = hour_minute(overdue.predicted);
    // Whole minutes late, truncated: a runner 150 s past the prediction shows 2.
    made.late = (now - overdue.predicted) / 60;
    return made;
}

}  // namespace

std::vector<race::Track> race_tracks(const mesh_sync::BibTable& rows, const race::Course& course) {
    std::vector<race::Track> tracks;
    for (const auto& [bib, row] : rows) {
        // Rows without any record, such as roster-only runners, get no track and appear in no
        // list.
        if (row.records.empty()) continue;
        tracks.push_back(
            race::make_track(bib, dropped(row), mesh_sync::tent_history(row.records), course));
    }
    return tracks;
}

TentRace tent_race(const mesh_sync::BibTable& rows, const RunnerName& name,
                   const race::Course& course, const std::string& tent, race::Seconds now,
                   const race::Margin& margin) {
    TentRace view;
    const auto here = course.index_of(tent);
    // A tent name not on the course returns on_course false and every list empty.
    if (!here) return view;
    view.on_course = true;
    const auto tracks = race_tracks(rows, course);
    const auto predictions = race::predict(tracks, course, now);
    const auto lists = race::tent_lists(tracks, predictions, *here, now, margin);
    // The lists give positions in `tracks`, so each is resolved against that same vector.
    const auto runner = [&](std::size_t r) { return race_runner(tracks[r], rows, name, course); };
    for (const auto& due : lists.expected) {
        view.expected.push_back(runner(due.runner));
        view.expected.back().predicted = hour_minute(due.predicted);
    }
    for (const auto& each : lists.overdue) {
        view.overdue.push_back(overdue_runner(tracks, each, rows, name, course, now));
    }
    for (const auto r : lists.to_come) view.to_come.push_back(runner(r));
    for (const auto r : lists.passed) view.passed.push_back(runner(r));
    return view;
}

WholeRace whole_race(const mesh_sync::BibTable& rows, const RunnerName& name,
                     const race::Course& course, race::Seconds now, const race::Margin& margin) {
    WholeRace view;
    const auto tracks = race_tracks(rows, course);
    const auto predictions = race::predict(tracks, course, now);
    const auto counts = race::tent_counts(tracks);
    for (std::size_t tent = 0; tent < course.tents.size(); ++tent) {
        // The counts may be shorter than the course; tents beyond them get a zero TentCount.
        view.tents.push_back(
            {course.tents[tent].name, tent < counts.size() ? counts[tent] : race::TentCount{}});
    }
    const auto overdue = race::overdue_runners(tracks, predictions, now, margin);
    // Indexed like `tracks`, so the status loop below can check overdue runners by position.
    std::vector<bool> is_overdue(tracks.size());
    for (const auto& each : overdue) {
        view.overdue.push_back(overdue_runner(tracks, each, rows, name, course, now));
        is_overdue[each.runner] = true;
    }
    for (std::size_t r = 0; r < tracks.size(); ++r) {
        const race::Track& track = tracks[r];
        RunnerLine line{track.bib, race_runner(track, rows, name, course).name, "on course", {}};
        const auto last = track.last_tent();
        // Dropped outranks overdue, and overdue outranks finished. "On course" stays only when
        // none apply.
        if (track.dropped) {
            line.status = "dropped";
        } else if (is_overdue[r]) {
            line.status = "overdue";
        } else if (last && *last + 1 == course.tents.size()) {
            line.status = "finished";
        }
        for (std::size_t tent = 0; tent < course.tents.size(); ++tent) {
            line.times.emplace_back(hour_minute(track.in[tent]), hour_minute(track.out[tent]));
        }
        view.runners.push_back(std::move(line));
    }
    return view;
}

}  // namespace checkin
