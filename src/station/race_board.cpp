#include "race_board.h"

#include "race/tent_times.h"
#include "text/time_stamp.h"

namespace checkin {

namespace {

std::string hour_minute(race::Seconds at) {
    return text_base::local_stamp(static_cast<std::time_t>(at)).substr(11, 5);
}

bool dropped(const mesh_sync::BibRow& row) {
    const auto drop = row.records.find({mesh_sync::RecordKind::drop, {}});
    return drop != row.records.end() && !drop->second.first.empty();
}

}  // namespace

std::vector<race::Track> race_tracks(const mesh_sync::BibTable& rows, const race::Course& course) {
    std::vector<race::Track> tracks;
    for (const auto& [bib, row] : rows) {
        if (row.records.empty()) continue;
        tracks.push_back(
            race::make_track(bib, dropped(row), race::tent_times(row.records), course));
    }
    return tracks;
}

TentRace tent_race(const mesh_sync::BibTable& rows, const RunnerName& name,
                   const race::Course& course, const std::string& tent, race::Seconds now,
                   const race::Margin& margin) {
    TentRace view;
    const auto here = course.index_of(tent);
    if (!here) return view;
    view.on_course = true;
    const auto tracks = race_tracks(rows, course);
    const auto predictions = race::predict(tracks, course, now);
    const auto lists = race::tent_lists(tracks, predictions, *here, now, margin);
    const auto runner = [&](std::size_t r) {
        const race::Track& track = tracks[r];
        const mesh_sync::BibRow* row = rows.find(track.bib);
        RaceRunner made{track.bib, row ? name(*row) : std::string(), {}, {}, {}, 0};
        if (const auto last = track.last_tent()) {
            made.last_tent = course.tents[*last].name;
            made.last_seen = hour_minute(*track.last_seen());
        }
        return made;
    };
    for (const auto& due : lists.expected) {
        view.expected.push_back(runner(due.runner));
        view.expected.back().predicted = hour_minute(due.predicted);
    }
    for (const auto& each : lists.overdue) {
        view.overdue.push_back(runner(each.runner));
        view.overdue.back().predicted = hour_minute(each.predicted);
        view.overdue.back().late = (now - each.predicted) / 60;
    }
    for (const auto r : lists.to_come) view.to_come.push_back(runner(r));
    for (const auto r : lists.passed) view.passed.push_back(runner(r));
    return view;
}

}  // namespace checkin
