/*
 * Builds the self-test as an ordered list of labelled checks over one shared SelftestState, then
 * runs them in order and stops at the first failure. The state holds tables, seen-sets, a MeshNode
 * wired to a CapturingTransport and a serialized worked example. Checks within a group change the
 * same fields, so a later check sees what an earlier one merged or sent; reordering or removing a
 * check can change another's result. run_selftest turns a false return or any exception into a
 * FAIL line and exit status 1.
 */
#include "selftest.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>

#include "sync/bib_table.h"
#include "sync/heartbeat_chat.h"
#include "sync/merge.h"
#include "sync/mesh_event.h"
#include "sync/mesh_node.h"
#include "sync/transport.h"

namespace mesh_sync::tool {

namespace {

// Records every line handed to send(); start() does nothing.
struct CapturingTransport : Transport {
    // Every line sent, in order; checks clear it before a step whose output they count.
    std::vector<std::string> sent;
    void start() override {}
    void send(const std::string& text) override { sent.push_back(text); }
};

// Each bib gets every MESH_FIELDS column set to empty, so the rows start with nothing recorded.
BibTable blank_rows(std::initializer_list<const char*> bibs) {
    BibTable table;
    for (const char* bib : bibs) {
        BibRow& row = table[bib];
        for (const std::string_view column : MESH_FIELDS) row.set(column, "");
    }
    return table;
}

// Bib 3 has an empty in-time, which checked_in_bibs is expected to leave out. ABC exercises the
// ordering of non-numeric bibs.
BibTable heartbeat_table() {
    BibTable table;
    for (const auto& [bib, intime] : {std::pair{"5", "08:00"},
                                      {"12", "08:05"},
                                      {"3", ""},
                                      {"100", "09:00"},
                                      {"ABC", "10:00"}}) {
        table[bib].set(COL_INTIME, intime);
    }
    return table;
}

// Looks up every bib of a in b and compares records and mesh columns. The final size check then
// rules out extra bibs in b.
bool same_records(const BibTable& a, const BibTable& b) {
    for (const auto& [bib, row] : a) {
        const BibRow* other = b.find(bib);
        if (other == nullptr || other->records != row.records) return false;
        for (const std::string_view column : MESH_FIELDS) {
            if (row.get(column) != other->get(column)) return false;
        }
    }
    return a.size() == b.size();
}

// True if any line parses as a record of the given kind; lines that do not parse are ignored.
bool any_line_of_kind(const std::vector<std::string>& lines, RecordKind kind) {
    return std::ranges::any_of(lines, [kind](const std::string& line) {
        const auto record = parse_record(line);
        return record && record->key.kind == kind;
    });
}

}  // namespace

struct SelftestState {
    // Check-in line
    MeshEvent worked_example{"Brew",          7,         1700000000, "1234",
                             "Beer | Garden", "2:30 PM", "",         "needs\nwater | bring \\ ice"};
    std::string worked_line = serialize(worked_example);

    // Merge
    BibTable merge_rows = blank_rows({"100"});
    SeenSet merge_seen;
    // Merged first by "newer event wins" and again by "duplicate skipped", which expects the
    // repeat to be rejected as a duplicate.
    MeshEvent newer = MeshEvent{"B", 2, 1100, "100", "Tent 1", "08:00", "09:15", ""};

    // Comment flag
    BibTable comment_rows = [] {
        BibTable table = blank_rows({"300"});
        table["300"].set(COL_COMMENT, "keepme");
        return table;
    }();
    SeenSet comment_seen;

    // Node
    BibTable node_rows = blank_rows({"200"});
    CapturingTransport captured;
    // The node writes into node_rows and sends through captured. Both are declared above it, so
    // they are built before the node.
    MeshNode node{"Z", node_rows, captured};
    std::vector<std::string> resent;
    BibTable far_rows = blank_rows({"200"});
    SeenSet far_seen;

    // Heartbeat
    BibTable hb_rows = heartbeat_table();

    // Parses the last line sent; the caller must first make the node send at least one record
    // line.
    RecordLine last_sent() const { return *parse_record(captured.sent.back()); }
};

std::vector<SelftestCheck> selftest_checks() {
    return {
        {"round-trip with |, newline, backslash",
         [](SelftestState& s) { return parse(s.worked_line) == s.worked_example; }},
        {"csend defaults to 1 on round-trip",
         [](SelftestState& s) { return parse(s.worked_line).csend; }},
        {"only 9 delimiter pipes on the wire",
         [](SelftestState& s) { return std::ranges::count(s.worked_line, DELIM) == 9; }},
        {"malformed line raises",
         [](SelftestState&) -> bool {
             try {
                 parse("v9|a|b");
             } catch (const FormatError&) {
                 return true;
             }
             // Throwing reports the label "should have raised" instead of the check's own label.
             throw SelftestFailure{"should have raised"};
         }},

        {"first event applied",
         [](SelftestState& s) {
             const auto result =
                 merge_event(s.merge_rows, s.merge_seen,
                             MeshEvent{"A", 1, 1000, "100", "Tent 1", "08:00", "", ""});
             return result.applied && s.merge_rows["100"].get(COL_TENT) == "Tent 1";
         }},
        {"older event leaves the current row, kept as its own tent",
         [](SelftestState& s) {
             // At ts 900 this event is older than the ts 1000 event already applied. The row keeps
             // Tent 1 and 08:00 but still gains an in_time record keyed by Brewery.
             merge_event(s.merge_rows, s.merge_seen,
                         MeshEvent{"B", 1, 900, "100", "Brewery", "07:50", "", ""});
             const BibRow& row = s.merge_rows["100"];
             return row.get(COL_TENT) == "Tent 1" && row.get(COL_INTIME) == "08:00" &&
                    row.records.contains({RecordKind::in_time, "Brewery"});
         }},
        {"newer event wins",
         [](SelftestState& s) {
             const auto result = merge_event(s.merge_rows, s.merge_seen, s.newer);
             return result.applied && s.merge_rows["100"].get(COL_OUTTIME) == "09:15";
         }},
        {"tie broken by station id (B>A)",
         [](SelftestState& s) {
             // Both events share ts 2000; the second one, from B, must replace the first, from A.
             merge_event(s.merge_rows, s.merge_seen,
                         MeshEvent{"A", 8, 2000, "100", "Finish", "08:00", "", "tie"});
             const auto result =
                 merge_event(s.merge_rows, s.merge_seen,
                             MeshEvent{"B", 9, 2000, "100", "Finish", "08:00", "09:15", "tie"});
             return result.applied && s.merge_rows["100"].get(COL_OUTTIME) == "09:15";
         }},
        {"tie loser rejected",
         [](SelftestState& s) {
             // Uses the same ts 2000 as the B event now held, and the check expects A2 to lose to
             // it.
             return !merge_event(s.merge_rows, s.merge_seen,
                                 MeshEvent{"A2", 5, 2000, "100", "Finish", "", "", "tie"})
                         .applied;
         }},
        {"duplicate skipped",
         [](SelftestState& s) {
             const auto result = merge_event(s.merge_rows, s.merge_seen, s.newer);
             return !result.applied && result.reason == "duplicate";
         }},
        {"unknown bib kept off the roster",
         [](SelftestState& s) {
             // Bib 999 is not in merge_rows; the merge is still expected to create a row for it,
             // marked as off the roster.
             merge_event(s.merge_rows, s.merge_seen,
                         MeshEvent{"A", 50, 5000, "999", "Tent 1", "08:30", "", ""});
             const BibRow* row = s.merge_rows.find("999");
             return row != nullptr && !row->on_roster && row->get(COL_INTIME) == "08:30";
         }},
        {"comment and check-in of one second both survive",
         [](SelftestState&) {
             BibTable table = blank_rows({"104"});
             SeenSet seen;
             merge_event(table, seen, MeshEvent{"A", 1, 50, "104", "Aid 1", "03:09", "", ""});
             // Both events share ts 50 and come from two stations, and this one carries only a
             // comment. Both the tent and the comment are expected to survive.
             merge_event(table, seen, MeshEvent{"B", 1, 50, "104", "", "", "", "knee taped"});
             const BibRow& row = table["104"];
             return row.get(COL_TENT) == "Aid 1" && row.get(COL_COMMENT) == "knee taped";
         }},

        {"two DBs converge regardless of event order",
         [](SelftestState&) {
             std::vector<MeshEvent> events{
                 MeshEvent{"A", 1, 10, "100", "Tent 1", "08:00", "", ""},
                 MeshEvent{"B", 1, 12, "100", "Tent 1", "08:00", "09:00", ""},
                 MeshEvent{"A", 2, 11, "101", "Tent 1", "08:05", "", ""},
                 MeshEvent{"B", 2, 15, "102", "Brewery", "08:20", "", "VIP"},
                 MeshEvent{"A", 3, 14, "102", "Tent 1", "08:18", "", ""},
             };
             BibTable in_order = blank_rows({"100", "101", "102"});
             BibTable shuffled = in_order;
             SeenSet seen_in_order, seen_shuffled;
             for (const MeshEvent& ev : events) merge_event(in_order, seen_in_order, ev);
             // Seeded from random_device, so a failing order may not repeat on the next run.
             std::ranges::shuffle(events, std::mt19937(std::random_device{}()));
             for (const MeshEvent& ev : events) merge_event(shuffled, seen_shuffled, ev);
             return same_records(in_order, shuffled);
         }},

        {"csend=0 updates tent but leaves comment intact",
         [](SelftestState& s) {
             // The final false is csend, so the empty comment must not replace keepme while the
             // tent still changes to Tent 9.
             merge_event(s.comment_rows, s.comment_seen,
                         MeshEvent{"A", 1, 100, "300", "Tent 9", "08:00", "", "", false});
             const BibRow& row = s.comment_rows["300"];
             return row.get(COL_TENT) == "Tent 9" && row.get(COL_COMMENT) == "keepme";
         }},
        {"csend=1 applies the comment",
         [](SelftestState& s) {
             merge_event(s.comment_rows, s.comment_seen,
                         MeshEvent{"A", 2, 200, "300", "Tent 9", "08:00", "", "newnote", true});
             return s.comment_rows["300"].get(COL_COMMENT) == "newnote";
         }},

        {"comment capped to 50 and sent",
         [](SelftestState& s) {
             // An 80-character comment is expected to be cut to 50 both on the wire and in
             // node_rows, which the next check reads.
             s.node.local_change("200", "Tent 1", "08:00", "", std::string(80, 'x'));
             const RecordLine sent = s.last_sent();
             return sent.key.kind == RecordKind::comment &&
                    sent.record.first == std::string(50, 'x');
         }},
        {"local comment capped too",
         [](SelftestState& s) {
             return s.node_rows["200"].get(COL_COMMENT) == std::string(50, 'x');
         }},
        {"toggle off -> comment suppressed on the wire",
         [](SelftestState& s) {
             // send_comments is left false for the later checks on this node.
             s.node.send_comments = false;
             s.captured.sent.clear();
             s.node.local_change("200", "Tent 1", "08:00", "09:05", "private note here");
             return !any_line_of_kind(s.captured.sent, RecordKind::comment) &&
                    s.captured.sent.size() == 1;
         }},
        {"toggle off -> local comment still kept",
         [](SelftestState& s) {
             return s.node_rows["200"].get(COL_COMMENT) == "private note here";
         }},
        {"resend transmits every record",
         [](SelftestState& s) {
             s.node.local_change("200", "Tent 2", "10:15", "");
             s.captured.sent.clear();
             const bool sent = s.node.resend("200");
             // Kept for the next three checks, which compare versions, merge into far_rows and
             // build a stale copy from these lines.
             s.resent = s.captured.sent;
             // The in and out at Tent 1, the in at Tent 2 and the comment.
             return sent && s.resent.size() == 4;
         }},
        {"resend keeps each record's version",
         [](SelftestState& s) {
             const BibRow& row = s.node_rows["200"];
             return std::ranges::all_of(s.resent, [&](const std::string& line) {
                 const RecordLine record = *parse_record(line);
                 return row.records.at(record.key).version == record.record.version;
             });
         }},
        {"resend fills a missing record",
         [](SelftestState& s) {
             for (const auto& line : s.resent) {
                 merge_record(s.far_rows, s.far_seen, *parse_record(line));
             }
             const BibRow& far = s.far_rows["200"];
             return far.get(COL_INTIME) == "10:15" && far.get(COL_TENT) == "Tent 2" &&
                    far.records.contains({RecordKind::in_time, "Tent 1"});
         }},
        {"stale resend does NOT clobber a newer edit on the far side",
         [](SelftestState& s) {
             // Picks the resent line for Tent 2 and gives it sender Far, seq 1 and in-time 11:00,
             // with a version 50 s newer, then merges it. The stale lines are then replayed under
             // a fresh SeenSet so they are not skipped as duplicates, and 11:00 must remain.
             RecordLine newer = *parse_record(s.resent.back());
             for (const auto& line : s.resent) {
                 if (parse_record(line)->key.tent == "Tent 2") newer = *parse_record(line);
             }
             newer.sender = "Far";
             newer.seq = 1;
             newer.record = {"11:00", "", {newer.record.version.ts + 50, "Far"}};
             merge_record(s.far_rows, s.far_seen, newer);
             SeenSet fresh;
             for (const auto& line : s.resent) merge_record(s.far_rows, fresh, *parse_record(line));
             return s.far_rows["200"].get(COL_INTIME) == "11:00";
         }},
        {"resend of unknown bib returns False",
         [](SelftestState& s) { return !s.node.resend("999999"); }},

        {"checked_in_bibs: numeric-sorted, blanks excluded, non-numeric last",
         [](SelftestState& s) {
             // Expected order is 5, 12, 100 numerically, then ABC; bib 3 is absent because its
             // in-time is empty.
             return checked_in_bibs(s.hb_rows) == std::vector<std::string>{"5", "12", "100", "ABC"};
         }},
        {"checksum is order-independent",
         [](SelftestState&) {
             return bibset_checksum({"5", "12", "100"}) == bibset_checksum({"100", "5", "12"});
         }},
        {"checksum changes when the set changes",
         [](SelftestState&) {
             return bibset_checksum({"5", "12"}) != bibset_checksum({"5", "13"});
         }},
        {"heartbeat encodes station, count, checksum",
         [](SelftestState& s) {
             const auto heartbeat = parse_heartbeat(make_heartbeat("Finish", s.hb_rows));
             return heartbeat &&
                    *heartbeat ==
                        Heartbeat{"Finish", 4, bibset_checksum(checked_in_bibs(s.hb_rows))};
         }},
        {"parse_heartbeat ignores v1 record lines",
         [](SelftestState&) { return !parse_heartbeat("v1|not|a|heartbeat|x|y|z|w|0"); }},
        {"heartbeat: own ignored, other station reported",
         [](SelftestState& s) {
             CapturingTransport transport;
             std::vector<std::string> reported;
             // The callback records each reported station; a heartbeat carrying the node's own
             // name, Finish, should not be reported.
             MeshNode finish("Finish", s.hb_rows, transport, {}, true,
                             [&](const std::string& station, std::int64_t, const std::string&) {
                                 reported.push_back(station);
                             });
             // _on_text is called directly, so no transport delivers these lines.
             finish._on_text(make_heartbeat("Finish", s.hb_rows));
             finish._on_text(make_heartbeat("Brewery", s.hb_rows));
             return reported == std::vector<std::string>{"Brewery"};
         }},
    };
}

int run_selftest(const std::vector<SelftestCheck>& checks, std::ostream& out) {
    // One state serves every check, in list order.
    const auto state = std::make_unique<SelftestState>();
    for (const SelftestCheck& check : checks) {
        std::string failed;
        try {
            // Any other exception also fails under the check's own label; a SelftestFailure
            // substitutes its label.
            if (!check.passes(*state)) failed = check.label;
        } catch (const SelftestFailure& failure) {
            failed = failure.label;
        } catch (...) {
            failed = check.label;
        }
        if (!failed.empty()) {
            out << "FAIL: " << failed << std::endl;
            return 1;
        }
    }
    // N is the number of checks given, all of which passed.
    out << "SELFTEST OK  (" << checks.size() << " checks passed)" << std::endl;
    return 0;
}

int _selftest() { return run_selftest(selftest_checks(), std::cout); }

}  // namespace mesh_sync::tool
