/*
 * Converts the desk's and the race board's results into JSON objects whose keys the page reads,
 * with one to_json overload per result type. Helpers in the anonymous namespace build the shared
 * pieces: lists of runner views, runner lines for race lists, and a record's two values with its
 * version. Every list comes out as a JSON array, which is empty rather than null when there is
 * nothing in it.
 */
#include "station_json.h"

namespace checkin {

using nlohmann::json;

namespace {

// Array of runner objects in the vector's order, used for each of the board's four groups.
json views(const std::vector<RunnerView>& runners) {
    json list = json::array();
    for (const auto& runner : runners) list.push_back(to_json(runner));
    return list;
}

// Audit entries name their record's kind as a short word; a value outside the five listed cases
// gives "?".
const char* kind_name(mesh_sync::RecordKind kind) {
    switch (kind) {
        case mesh_sync::RecordKind::in_time:
            return "in";
        case mesh_sync::RecordKind::out_time:
            return "out";
        case mesh_sync::RecordKind::times:
            return "times";
        case mesh_sync::RecordKind::comment:
            return "comment";
        case mesh_sync::RecordKind::drop:
            return "drop";
    }
    return "?";
}

// A record as the audit shows it before and after a change: its two values plus the version (ts
// and station) that wrote it.
json record(const mesh_sync::Record& value) {
    return {{"first", value.first},
            {"second", value.second},
            {"ts", value.version.ts},
            {"station", value.version.station}};
}

// Shared by the tent race's four lists and the whole race's overdue list, so all of them carry the
// same seven fields.
json race_runners(const std::vector<RaceRunner>& runners) {
    json list = json::array();
    for (const auto& runner : runners) {
        list.push_back({{"bib", runner.bib},
                        {"name", runner.name},
                        {"at", runner.at},
                        {"predicted", runner.predicted},
                        {"last_tent", runner.last_tent},
                        {"last_seen", runner.last_seen},
                        {"late", runner.late}});
    }
    return list;
}

}  // namespace

json to_json(const TentRace& race) {
    return {{"on_course", race.on_course},
            {"expected", race_runners(race.expected)},
            {"overdue", race_runners(race.overdue)},
            {"to_come", race_runners(race.to_come)},
            {"passed", race_runners(race.passed)}};
}

json to_json(const WholeRace& race) {
    json tents = json::array();
    // Each (tent, count) pair becomes one object, with the tent name as a field, in the order
    // race.tents yields them.
    for (const auto& [tent, count] : race.tents) {
        tents.push_back({{"tent", tent},
                         {"here", count.here},
                         {"through", count.through},
                         {"dropped", count.dropped},
                         {"to_come", count.to_come},
                         {"passed", count.passed}});
    }
    json runners = json::array();
    for (const auto& line : race.runners) {
        json times = json::array();
        // Each in/out pair of a runner's line becomes an {"in", "out"} object, in line.times'
        // order.
        for (const auto& [in, out] : line.times) times.push_back({{"in", in}, {"out", out}});
        runners.push_back(
            {{"bib", line.bib}, {"name", line.name}, {"status", line.status}, {"times", times}});
    }
    return {{"tents", tents}, {"overdue", race_runners(race.overdue)}, {"runners", runners}};
}

json to_json(const RunnerView& runner) {
    json tents = json::array();
    for (const auto& visit : runner.tents) {
        tents.push_back({{"tent", visit.tent}, {"in", visit.in}, {"out", visit.out}});
    }
    return {{"bib", runner.bib},         {"name", runner.name}, {"on_roster", runner.on_roster},
            {"status", runner.status},   {"in", runner.in},     {"out", runner.out},
            {"comment", runner.comment}, {"drop", runner.drop}, {"tents", tents}};
}

// The counts are the sizes of the same vectors listed above, so they cannot disagree with the
// lists; roster and tents are passed through as the board holds them.
json to_json(const Board& board) {
    return {{"here", views(board.here)},
            {"through", views(board.through)},
            {"dropped", views(board.dropped)},
            {"elsewhere", views(board.elsewhere)},
            {"counts",
             {{"here", board.here.size()},
              {"through", board.through.size()},
              {"dropped", board.dropped.size()},
              {"elsewhere", board.elsewhere.size()},
              {"roster", board.roster}}},
            {"tents", board.tents}};
}

json to_json(const Outcome& outcome) {
    // KINDS is indexed by the kind's numeric value, so its order has to follow the order of
    // Outcome's kinds.
    static constexpr const char* KINDS[] = {"done", "duplicate", "confirm", "refused"};
    return {{"outcome", KINDS[outcome.kind]},
            {"message", outcome.message},
            {"bib", outcome.bib},
            {"name", outcome.name},
            {"undo_id", outcome.undo_id}};
}

json to_json(const RecentEntry& entry) {
    return {{"id", entry.id},
            {"bib", entry.bib},
            {"name", entry.name},
            {"what", entry.what},
            {"undone", entry.undone}};
}

json to_json(const AuditEntry& entry) {
    return {{"noted", entry.noted},
            {"origin", entry.origin},
            {"bib", entry.bib},
            {"kind", kind_name(entry.key.kind)},
            {"tent", entry.key.tent},
            {"before", record(entry.before)},
            {"after", record(entry.after)}};
}

}  // namespace checkin
