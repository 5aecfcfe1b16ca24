#pragma once
// A check-in station's rules over its table, whoever types: the page or standard input. Entries
// at this station's tent (in, out, through), duplicates shown instead of made, runners off the
// roster taken only when confirmed, undo of the last entries, drops with a reason, corrections,
// the board of who is here, through and dropped, search over every roster column, each runner's
// history, and the CSV of the whole table. Every change to the table, local or from the mesh, is
// noted in the audit log.
//
// The desk owns no lock: its owner calls it, and the node it edits through, one thread at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audit_log.h"
#include "sync/bib_table.h"
#include "sync/mesh_node.h"

namespace checkin {

enum class Action { in, out, through };

struct Entry {
    std::string bib;
    Action action = Action::in;
    std::string time;  // "HH:MM" or "HH:MM:SS" from paper or voice; empty: now
    bool off_roster_confirmed = false;
};

struct Outcome {
    enum Kind { done, duplicate, confirm, refused } kind = done;
    std::string message;  // what the operator reads: "in 14:32", "already in at 14:32", ...
    std::string bib;
    std::string name;
    std::int64_t undo_id = 0;  // for done: the entry's id in recent()
};

// One entry made here, as the list of last entries shows it.
struct RecentEntry {
    std::int64_t id = 0;
    std::string bib;
    std::string name;
    std::string what;  // "in 14:32", "drop medical", ...
    bool undone = false;
};

enum class DropReason { medical, quit, cutoff, other };
std::optional<DropReason> parse_drop_reason(std::string_view text);
std::string_view drop_reason_text(DropReason reason);
// The comment that stations speaking only "v1" see for a drop: "DROP medical: to Aid 3 by car".
std::string drop_comment(DropReason reason, std::string_view where);

struct TentTimes {
    std::string tent;
    std::string in;
    std::string out;
};

struct RunnerView {
    std::string bib;
    std::string name;
    bool on_roster = true;
    // At this tent: "here", "through" (out, with or without in), "dropped" (anywhere),
    // "elsewhere" (times at other tents only) or "" (not seen).
    std::string status;
    std::string in;  // at this tent
    std::string out;
    std::string comment;
    std::string drop;              // the reason, when dropped
    std::vector<TentTimes> tents;  // every tent with a time, oldest edit first
    // The roster's own; only runner() fills them, the lists and the search leave them out.
    std::vector<std::pair<std::string, std::string>> columns;
};

struct Board {
    std::vector<RunnerView> here;       // in, not out, not dropped
    std::vector<RunnerView> through;    // in and out, or out only
    std::vector<RunnerView> dropped;    // dropped anywhere
    std::vector<RunnerView> elsewhere;  // seen at other tents only: coming, or passed us by
    std::size_t roster = 0;             // runners on the roster
    std::vector<std::string> tents;     // every tent any runner has a time at, first seen first
};

class StationDesk {
public:
    using Clock = std::function<std::string()>;  // local time "HH:MM:SS"

    // Without a tent the desk checks nobody in and corrects no times; it still records drops.
    StationDesk(std::string tent, std::vector<std::string> columns, mesh_sync::BibTable& rows,
                mesh_sync::MeshNode& node, AuditLog& audit, Clock clock = {});

    Outcome enter(const Entry& entry);
    Outcome undo(std::int64_t id);
    Outcome drop(std::string_view bib, DropReason reason, std::string_view where);
    // This tent's times of one runner set outright ("" clears one): a mistyped time mended.
    Outcome correct(std::string_view bib, std::string_view in, std::string_view out);
    // This tent's times of two runners exchanged: two bibs typed the wrong way round.
    Outcome swap(std::string_view bib_a, std::string_view bib_b);

    // To be called after every change to the table (the node's update callback): notes what
    // changed in the audit log; returns the entries it added.
    std::vector<AuditEntry> changed(std::string_view bib, std::string_view origin);
    // The table as it is now counts as seen: after loading the state file.
    void take_snapshot();

    Board board() const;
    std::optional<RunnerView> runner(std::string_view bib) const;
    // Runners whose bib or any roster column holds `query` (without regard to ASCII case).
    std::vector<RunnerView> search(std::string_view query, std::size_t limit = 50) const;
    // The roster's name columns joined.
    std::string name_of(const mesh_sync::BibRow& row) const;
    const mesh_sync::BibTable& rows() const { return _rows; }
    const std::deque<RecentEntry>& recent() const { return _recent; }
    // Roster columns, then Tent, In, Out, Comment, Drop: one line per tent a runner has times
    // at (one with an empty tent when none).
    std::string csv() const;
    // One line per runner: roster columns, then In and Out at each of `tents` and at every other
    // tent a runner has times at, then Comment and Drop.
    std::string csv_by_tent(const std::vector<std::string>& tents) const;

    const std::string tent;  // empty: the station only observes and checks nobody in
    const std::vector<std::string> columns;

private:
    struct Register {
        std::string bib;
        mesh_sync::RecordKey key;
        mesh_sync::Record record;
    };
    struct Undo {
        std::int64_t id = 0;
        std::vector<Register> before;  // the values an undo restores
        std::vector<Register> after;   // the values the entry wrote
    };
    // The table's spelling of a typed bib (trimmed; leading zeros aside when one row fits), or
    // the refusal when several rows fit.
    std::variant<std::string, Outcome> _typed(std::string_view text) const;
    const mesh_sync::Record* _register(std::string_view bib, const mesh_sync::RecordKey& key) const;
    mesh_sync::TentVisit _times_here(std::string_view bib) const;
    // The in and the out time at this tent, as they are now.
    std::vector<Register> _times_of(const std::string& bib) const;
    RunnerView _view(const std::string& bib, const mesh_sync::BibRow& row) const;
    // What the registers hold now (blank when missing).
    std::vector<Register> _holding(const std::vector<Register>& which) const;
    // Writes the registers' values through the node, as new edits.
    void _write(const std::vector<Register>& values);
    // Notes the entry for undo and the list of last entries; `touched` are the registers it
    // changed, as they were before it.
    Outcome _done(std::vector<Register> touched, std::string bib, std::string what);

    mesh_sync::BibTable& _rows;
    mesh_sync::MeshNode& _node;
    AuditLog& _audit;
    Clock _clock;
    std::map<std::string, mesh_sync::RunnerRecords, std::less<>> _seen;  // what the audit knows
    std::deque<RecentEntry> _recent;                                     // newest first
    std::deque<Undo> _undo;  // newest first, as many as _recent
    std::int64_t _next_id = 1;
};

}  // namespace checkin
