/*
 * Applies a station's rules to the shared bib table. Every edit goes through the mesh node, and no
 * edit writes the table directly. Each accepted entry, drop, correction or swap captures the
 * registers it touches before writing. _done then captures them again after writing and keeps both
 * sets, so undo can restore the earlier values, but only while nothing has overwritten them. A
 * separate snapshot, `_seen`, lets changed() log to the audit every record that differs from what
 * it last saw, whether the change came from here or from the mesh. The board, search, runner views
 * and CSV exports all read the table through _view.
 */
#include "station_desk.h"

#include <algorithm>
#include <array>
#include <exception>

#include "bib_match.h"
#include "sync/merge.h"
#include "text/strings.h"
#include "text/time_stamp.h"

namespace checkin {

namespace {

using mesh_sync::BibRow;
using mesh_sync::Record;
using mesh_sync::RecordKey;
using mesh_sync::RecordKind;

// Caps both the list of last entries and the undo history; the two deques are trimmed together.
constexpr std::size_t RECENT_ENTRIES = 20;
// Written as the drop record's first value; a non-empty first value is what marks a runner
// dropped.
constexpr std::string_view DROPPED = "dropped";
constexpr std::string_view OBSERVING = "this station only observes: it checks nobody in";

struct ReasonName {
    DropReason reason;
    std::string_view text;
};
// Both parse_drop_reason and drop_reason_text go through this one table, so a reason's text parses
// back to the same reason.
constexpr std::array<ReasonName, 4> REASONS{{{DropReason::medical, "medical"},
                                             {DropReason::quit, "quit"},
                                             {DropReason::cutoff, "cut-off"},
                                             {DropReason::other, "other"}}};

// Everything from offset 11 of the local stamp, the "HH:MM:SS" the Clock type expects.
std::string now_hms() { return text_base::local_stamp().substr(11); }

// "14:32" of "14:32:05".
std::string hour_minute(std::string_view time) { return std::string(time.substr(0, 5)); }

// Accepts exactly two ASCII digits whose value is below `below`: "23" passes for hours with 24,
// and "24" fails.
bool two_digits(std::string_view text, int below) {
    return text.size() == 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' &&
           text[1] <= '9' && (text[0] - '0') * 10 + (text[1] - '0') < below;
}

// "HH:MM" or "HH:MM:SS" as "HH:MM:SS"; nothing for anything else.
std::optional<std::string> clock_time(std::string_view text) {
    // The input is trimmed first. A one-digit hour is padded, "9:05" to "09:05", and "14:32" gains
    // ":00". Hours must be below 24 and minutes and seconds below 60, so "14:60" gives nothing.
    text = text_base::trim(text);
    if (text.size() == 4 && text[1] == ':') return clock_time("0" + std::string(text));
    const bool minutes = text.size() == 5 && text[2] == ':';
    const bool seconds = text.size() == 8 && text[2] == ':' && text[5] == ':';
    if (!minutes && !seconds) return std::nullopt;
    if (!two_digits(text.substr(0, 2), 24) || !two_digits(text.substr(3, 2), 60)) {
        return std::nullopt;
    }
    if (seconds && !two_digits(text.substr(6, 2), 60)) return std::nullopt;
    return minutes ? std::string(text) + ":00" : std::string(text);
}

// Any column whose lowercased header contains "name" counts, so "First Name" and "Surname" are
// both joined.
bool is_name_column(std::string_view column) {
    return text_base::lower(column).find("name") != std::string::npos;
}

// Only the text is lowercased here; the caller must pass the query already lowercased.
bool contains_folded(std::string_view text, std::string_view lowered_query) {
    return text_base::lower(text).find(lowered_query) != std::string::npos;
}

// Removes "bib" in any case and the mesh's own fields by exact spelling, leaving the roster's own
// columns.
std::vector<std::string> own_columns(std::vector<std::string> columns) {
    std::erase_if(columns, [](const std::string& column) {
        return text_base::lower(column) == "bib" ||
               std::find(mesh_sync::MESH_FIELDS.begin(), mesh_sync::MESH_FIELDS.end(), column) !=
                   mesh_sync::MESH_FIELDS.end();
    });
    return columns;
}

// Quotes only when the text holds a comma, a quote, CR or LF, and doubles inner quotes: He said
// "hi" becomes "He said ""hi""".
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::optional<DropReason> parse_drop_reason(std::string_view text) {
    for (const auto& [reason, name] : REASONS) {
        if (name == text) return reason;
    }
    return std::nullopt;
}

std::string_view drop_reason_text(DropReason reason) {
    for (const auto& [each, name] : REASONS) {
        if (each == reason) return name;
    }
    // Reached only for a value outside the table.
    return "other";
}

std::string drop_comment(DropReason reason, std::string_view where) {
    const std::string_view place = text_base::trim(where);
    // With a place this gives "DROP quit: at Aid 2"; a blank place leaves "DROP quit".
    return "DROP " + std::string(drop_reason_text(reason)) +
           (place.empty() ? std::string() : ": " + std::string(place));
}

StationDesk::StationDesk(std::string station_tent, std::vector<std::string> roster_columns,
                         mesh_sync::BibTable& rows, mesh_sync::MeshNode& node, AuditLog& audit,
                         Clock clock)
    : tent(std::move(station_tent)),
      columns(own_columns(std::move(roster_columns))),
      _rows(rows),
      _node(node),
      _audit(audit),
      _clock(clock ? std::move(clock) : Clock(now_hms)) {}

// One matching row gives the table's spelling. No match gives the trimmed text as typed, possibly
// empty, which callers check for. Several matches give a refusal that lists them, such as "07 or
// 007".
std::variant<std::string, Outcome> StationDesk::_typed(std::string_view text) const {
    std::string bib(text_base::trim(text));
    const auto matches = matching_bibs(_rows, bib);
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) return bib;
    std::string list;
    for (const auto& each : matches) list += (list.empty() ? "" : " or ") + each;
    return Outcome{Outcome::refused,
                   "bib " + bib + " could be " + list + ": type it as the roster has it",
                   bib,
                   {},
                   0};
}

const Record* StationDesk::_register(std::string_view bib, const RecordKey& key) const {
    const BibRow* row = _rows.find(bib);
    if (row == nullptr) return nullptr;
    const auto found = row->records.find(key);
    return found == row->records.end() ? nullptr : &found->second;
}

// A bib with no row gets a visit at this tent with every time blank.
mesh_sync::TentVisit StationDesk::_times_here(std::string_view bib) const {
    const BibRow* row = _rows.find(bib);
    return row ? mesh_sync::visit_at(row->records, tent)
               : mesh_sync::TentVisit{tent, {}, {}, {}, {}};
}

// Always in first, then out; swap relies on this order when it reads indexes 0 to 3.
std::vector<StationDesk::Register> StationDesk::_times_of(const std::string& bib) const {
    return _holding(
        {{bib, {RecordKind::in_time, tent}, {}}, {bib, {RecordKind::out_time, tent}, {}}});
}

// The checks run in order: observing station, ambiguous bib, empty bib, roster confirmation, time
// format, duplicates. Nothing is written until all of them pass.
Outcome StationDesk::enter(const Entry& entry) {
    if (tent.empty()) return {Outcome::refused, std::string(OBSERVING), entry.bib, {}, 0};
    const auto typed_bib = _typed(entry.bib);
    if (const auto* refusal = std::get_if<Outcome>(&typed_bib)) return *refusal;
    const std::string& bib = std::get<std::string>(typed_bib);
    if (bib.empty()) return {Outcome::refused, "type a bib first", {}, {}, 0};
    const BibRow* row = _rows.find(bib);
    // The confirmation is needed only for a bib with no row or a row off the roster; for roster
    // runners the flag is ignored.
    if ((row == nullptr || !row->on_roster) && !entry.off_roster_confirmed) {
        return {
            Outcome::confirm, "bib " + bib + " is not on the roster: take it anyway?", bib, {}, 0};
    }
    std::string time = _clock();
    // A blank typed time means now; any other text must parse, or the entry is refused rather than
    // taking the clock.
    if (!text_base::trim(entry.time).empty()) {
        const auto typed = clock_time(entry.time);
        if (!typed) return {Outcome::refused, "the time must be HH:MM", bib, {}, 0};
        time = *typed;
    }
    const mesh_sync::TentVisit here = _times_here(bib);
    const std::string name = row ? name_of(*row) : std::string();
    const bool in = !text_base::is_blank(here.in);
    const bool out = !text_base::is_blank(here.out);
    // An earlier in blocks another in or a through but lets an out follow it; any earlier out
    // blocks every action.
    if (in && entry.action != Action::out) {
        return {Outcome::duplicate, "already in at " + hour_minute(here.in), bib, name, 0};
    }
    if (out) {
        return {Outcome::duplicate, "already out at " + hour_minute(here.out), bib, name, 0};
    }
    // The registers are captured before the write, so undo restores what was there, blank for a
    // first entry.
    std::vector<Register> touched = _times_of(bib);
    mesh_sync::row_for(_rows, bib);  // a runner off the roster, confirmed
    switch (entry.action) {
        case Action::in:
            _node.record_time(bib, RecordKind::in_time, tent, time);
            return _done(std::move(touched), bib, "in " + hour_minute(time));
        case Action::out:
            _node.record_time(bib, RecordKind::out_time, tent, time);
            return _done(std::move(touched), bib, "out " + hour_minute(time));
        case Action::through:
            _node.record_times(bib, tent, time, time);
            return _done(std::move(touched), bib, "through " + hour_minute(time));
    }
    return {};
}

Outcome StationDesk::drop(std::string_view bib_text, DropReason reason, std::string_view where) {
    const auto typed_bib = _typed(bib_text);
    if (const auto* refusal = std::get_if<Outcome>(&typed_bib)) return *refusal;
    const std::string& bib = std::get<std::string>(typed_bib);
    const BibRow* row = _rows.find(bib);
    // Dropping needs a known row but no tent, so an observing station can still record drops.
    if (row == nullptr) return {Outcome::refused, "bib " + bib + " is not known here", bib, {}, 0};
    const RecordKey drop_key{RecordKind::drop, {}};
    const RecordKey comment_key{RecordKind::comment, {}};
    const Record* dropped = _register(bib, drop_key);
    // A cleared drop, with an empty first value, does not count, so the runner can be dropped
    // again.
    if (dropped && !dropped->first.empty()) {
        return {Outcome::duplicate, "already dropped: " + dropped->second, bib, name_of(*row), 0};
    }
    auto touched = _holding({{bib, drop_key, {}}, {bib, comment_key, {}}});
    const std::string comment = drop_comment(reason, where);
    // substr(5) strips "DROP ", so the drop's reason value reads "medical: to Aid 3 by car".
    _node.set_drop(bib, DROPPED, comment.substr(5));
    _node.set_comment(bib, comment);
    return _done(std::move(touched), bib, "drop " + std::string(drop_reason_text(reason)));
}

Outcome StationDesk::correct(std::string_view bib_text, std::string_view in, std::string_view out) {
    if (tent.empty())
        return {Outcome::refused, std::string(OBSERVING), std::string(bib_text), {}, 0};
    const auto typed_bib = _typed(bib_text);
    if (const auto* refusal = std::get_if<Outcome>(&typed_bib)) return *refusal;
    const std::string& bib = std::get<std::string>(typed_bib);
    if (_rows.find(bib) == nullptr) {
        return {Outcome::refused, "bib " + bib + " is not known here", bib, {}, 0};
    }
    std::array<std::string, 2> times;
    const std::array<std::string_view, 2> typed{in, out};
    // A blank field leaves that time empty, which clears it at this tent; any other text must be a
    // valid time.
    for (std::size_t i = 0; i < 2; ++i) {
        if (text_base::trim(typed[i]).empty()) continue;
        const auto time = clock_time(typed[i]);
        if (!time) return {Outcome::refused, "the time must be HH:MM", bib, {}, 0};
        times[i] = *time;
    }
    auto touched = _times_of(bib);
    _node.record_times(bib, tent, times[0], times[1]);
    return _done(std::move(touched), bib,
                 "corrected to in " + hour_minute(times[0]) + " out " + hour_minute(times[1]));
}

Outcome StationDesk::swap(std::string_view a_text, std::string_view b_text) {
    if (tent.empty()) return {Outcome::refused, std::string(OBSERVING), std::string(a_text), {}, 0};
    const auto typed_a = _typed(a_text);
    if (const auto* refusal = std::get_if<Outcome>(&typed_a)) return *refusal;
    const auto typed_b = _typed(b_text);
    if (const auto* refusal = std::get_if<Outcome>(&typed_b)) return *refusal;
    const std::string& a = std::get<std::string>(typed_a);
    const std::string& b = std::get<std::string>(typed_b);
    // Both bibs must have rows before anything is written.
    for (const auto& bib : {a, b}) {
        if (_rows.find(bib) == nullptr) {
            return {Outcome::refused, "bib " + bib + " is not known here", bib, {}, 0};
        }
    }
    // Checked after resolving, so "7" and "007" that name the same row are refused too.
    if (a == b) return {Outcome::refused, "two different bibs are needed", a, {}, 0};
    // After the insert, `touched` holds a's in and out at 0 and 1 and b's at 2 and 3, each as it
    // was before the write.
    auto touched = _times_of(a);
    const auto of_b = _times_of(b);
    touched.insert(touched.end(), of_b.begin(), of_b.end());
    _node.record_times(a, tent, touched[2].record.first, touched[3].record.first);
    _node.record_times(b, tent, touched[0].record.first, touched[1].record.first);
    return _done(std::move(touched), a, "times swapped with " + b);
}

// Works on a copy; a register whose row or key is missing comes back as an empty Record.
std::vector<StationDesk::Register> StationDesk::_holding(const std::vector<Register>& which) const {
    std::vector<Register> now = which;
    for (auto& each : now) {
        const Record* held = _register(each.bib, each.key);
        each.record = held ? *held : Record{};
    }
    return now;
}

// Comments and drops go through their own node calls; every other kind is written as a time at the
// register's tent.
void StationDesk::_write(const std::vector<Register>& values) {
    for (const auto& [bib, key, record] : values) {
        if (key.kind == RecordKind::comment) {
            _node.set_comment(bib, record.first);
        } else if (key.kind == RecordKind::drop) {
            _node.set_drop(bib, record.first, record.second);
        } else {
            _node.record_time(bib, key.kind, key.tent, record.first);
        }
    }
}

Outcome StationDesk::_done(std::vector<Register> touched, std::string bib, std::string what) {
    // The after values are read back once the entry's writes are done, so undo can later tell
    // whether anyone overwrote them.
    Undo undo{_next_id++, touched, _holding(touched)};
    const BibRow* row = _rows.find(bib);
    const std::string name = row ? name_of(*row) : std::string();
    // Pushed to the front of both deques together and popped from the back together. Position i in
    // _recent therefore always describes _undo[i], which undo() depends on.
    _recent.push_front({undo.id, bib, name, what, false});
    _undo.push_front(std::move(undo));
    if (_recent.size() > RECENT_ENTRIES) {
        _recent.pop_back();
        _undo.pop_back();
    }
    return {Outcome::done, std::move(what), std::move(bib), name, _recent.front().id};
}

Outcome StationDesk::undo(std::int64_t id) {
    const auto found =
        std::find_if(_undo.begin(), _undo.end(), [&](const Undo& each) { return each.id == id; });
    // An id trimmed off the end of the history, or never issued, is refused.
    if (found == _undo.end()) return {Outcome::refused, "that entry is too old to undo", {}, {}, 0};
    RecentEntry& recent = _recent[static_cast<std::size_t>(found - _undo.begin())];
    if (recent.undone) return {Outcome::duplicate, "already undone", recent.bib, recent.name, 0};
    const auto now = _holding(found->after);
    // Only the values are compared, not the versions; if any touched register differs from what
    // the entry wrote, the undo is refused and names the station of the current version.
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Record& wrote = found->after[i].record;
        if (now[i].record.first != wrote.first || now[i].record.second != wrote.second) {
            return {Outcome::refused,
                    "bib " + now[i].bib + " was changed since, by " +
                        now[i].record.version.station + ": correct it instead",
                    recent.bib, recent.name, 0};
        }
    }
    // The restore is written as new edits and adds no entry to the recent list, so an undo cannot
    // itself be undone.
    _write(found->before);
    recent.undone = true;
    return {Outcome::done, "undone: " + recent.what, recent.bib, recent.name, 0};
}

std::vector<AuditEntry> StationDesk::changed(std::string_view bib, std::string_view origin) {
    std::vector<AuditEntry> added;
    const BibRow* row = _rows.find(bib);
    if (row == nullptr) return added;
    // A bib not in the snapshot starts from nothing, so every record it holds is logged with a
    // blank before value.
    auto seen = _seen.find(bib);
    if (seen == _seen.end())
        seen = _seen.emplace(std::string(bib), mesh_sync::RunnerRecords{}).first;
    // Only keys present in the row are visited, so a key missing from the row logs no entry.
    for (const auto& [key, record] : row->records) {
        const auto before = seen->second.find(key);
        if (before != seen->second.end() && before->second == record) continue;
        added.push_back({text_base::local_stamp(), std::string(origin), std::string(bib), key,
                         before == seen->second.end() ? Record{} : before->second, record});
    }
    // The snapshot moves on before the writes, so a later call does not report these same changes
    // again even if writing them fails.
    seen->second = row->records;
    // Every entry is kept in memory even when writing one of them fails.
    std::exception_ptr failure;
    for (const auto& entry : added) {
        try {
            _audit.add(entry);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    // Every entry is attempted first; only the first failure is then rethrown.
    if (failure) std::rethrow_exception(failure);
    return added;
}

void StationDesk::take_snapshot() {
    _seen.clear();
    for (const auto& [bib, row] : _rows) {
        // Rows without records are left out; changed() treats them as having nothing seen.
        if (!row.records.empty()) _seen.emplace(bib, row.records);
    }
}

// Trimmed, non-empty values of the name columns, in column order, joined with one space: " Ana "
// and "Ruiz" give "Ana Ruiz".
std::string StationDesk::name_of(const BibRow& row) const {
    std::string name;
    for (const auto& column : columns) {
        if (!is_name_column(column)) continue;
        const std::string_view value = text_base::trim(row.get(column));
        if (value.empty()) continue;
        if (!name.empty()) name += ' ';
        name += value;
    }
    return name;
}

RunnerView StationDesk::_view(const std::string& bib, const BibRow& row) const {
    RunnerView view;
    view.bib = bib;
    view.name = name_of(row);
    view.on_roster = row.on_roster;
    const mesh_sync::TentVisit here = mesh_sync::visit_at(row.records, tent);
    view.in = here.in;
    view.out = here.out;
    view.comment = std::string(row.get(mesh_sync::COL_COMMENT));
    const auto drop = row.records.find({RecordKind::drop, {}});
    if (drop != row.records.end() && !drop->second.first.empty()) view.drop = drop->second.second;
    // The status goes by priority: dropped anywhere, then an out here, then an in here, then times
    // at other tents. A runner with only a comment keeps "".
    if (drop != row.records.end() && !drop->second.first.empty()) {
        view.status = "dropped";
    } else if (!text_base::is_blank(view.out)) {
        view.status = "through";
    } else if (!text_base::is_blank(view.in)) {
        view.status = "here";
    }
    for (const auto& visit : mesh_sync::tent_history(row.records)) {
        view.tents.push_back({visit.tent, visit.in, visit.out});
    }
    if (view.status.empty() && !view.tents.empty()) view.status = "elsewhere";
    return view;
}

Board StationDesk::board() const {
    Board board;
    for (const auto& [bib, row] : _rows) {
        // Every row counts toward the roster total, including rows with no records.
        board.roster += row.on_roster;
        for (const auto& visit : mesh_sync::tent_history(row.records)) {
            if (std::find(board.tents.begin(), board.tents.end(), visit.tent) == board.tents.end())
                board.tents.push_back(visit.tent);
        }
        // Rows with no records are skipped. A runner whose status stays "" lands in none of the
        // lists.
        if (row.records.empty()) continue;
        RunnerView view = _view(bib, row);
        if (view.status == "here")
            board.here.push_back(std::move(view));
        else if (view.status == "through")
            board.through.push_back(std::move(view));
        else if (view.status == "dropped")
            board.dropped.push_back(std::move(view));
        else if (view.status == "elsewhere")
            board.elsewhere.push_back(std::move(view));
    }
    return board;
}

std::optional<RunnerView> StationDesk::runner(std::string_view bib) const {
    const BibRow* row = _rows.find(bib);
    if (row == nullptr) return std::nullopt;
    RunnerView view = _view(std::string(bib), *row);
    for (const auto& column : columns) view.columns.emplace_back(column, row->get(column));
    return view;
}

std::vector<RunnerView> StationDesk::search(std::string_view query, std::size_t limit) const {
    std::vector<RunnerView> found;
    const std::string wanted = text_base::lower(text_base::trim(query));
    if (wanted.empty()) return found;
    for (const auto& [bib, row] : _rows) {
        // Checked before each row, so no more than `limit` runners come back; a limit of zero
        // returns none.
        if (found.size() >= limit) break;
        bool match = contains_folded(bib, wanted);
        for (const auto& column : columns) {
            match = match || contains_folded(row.get(column), wanted);
        }
        if (match) found.push_back(_view(bib, row));
    }
    return found;
}

std::string StationDesk::csv() const {
    std::string text = "Bib";
    for (const auto& column : columns) text += "," + csv_field(column);
    text += ",Tent,In,Out,Comment,Drop\r\n";
    for (const auto& [bib, row] : _rows) {
        const RunnerView view = _view(bib, row);
        std::string common = csv_field(bib);
        for (const auto& column : columns) common += "," + csv_field(row.get(column));
        const std::string tail =
            "," + csv_field(view.comment) + "," + csv_field(view.drop) + "\r\n";
        // A runner with no tent times still gets one line, with empty Tent, In and Out fields.
        if (view.tents.empty()) text += common + ",,," + tail;
        for (const auto& visit : view.tents) {
            text += common + "," + csv_field(visit.tent) + "," + csv_field(visit.in) + "," +
                    csv_field(visit.out) + tail;
        }
    }
    return text;
}

std::string StationDesk::csv_by_tent(const std::vector<std::string>& tents) const {
    // The given tents keep their order; other tents follow in the board's first-seen order, each
    // only once.
    std::vector<std::string> all = tents;
    for (const auto& other : board().tents) {
        if (std::find(all.begin(), all.end(), other) == all.end()) all.push_back(other);
    }
    std::string text = "Bib";
    for (const auto& column : columns) text += "," + csv_field(column);
    for (const auto& each : all)
        text += "," + csv_field(each + " In") + "," + csv_field(each + " Out");
    text += ",Comment,Drop\r\n";
    for (const auto& [bib, row] : _rows) {
        const RunnerView view = _view(bib, row);
        text += csv_field(bib);
        for (const auto& column : columns) text += "," + csv_field(row.get(column));
        for (const auto& each : all) {
            const auto at =
                std::find_if(view.tents.begin(), view.tents.end(),
                             [&](const TentTimes& visit) { return visit.tent == each; });
            // A tent the runner has no times at gives two empty fields, which keeps the columns
            // aligned.
            text += at == view.tents.end() ? std::string(",,")
                                           : "," + csv_field(at->in) + "," + csv_field(at->out);
        }
        text += "," + csv_field(view.comment) + "," + csv_field(view.drop) + "\r\n";
    }
    return text;
}

}  // namespace checkin
