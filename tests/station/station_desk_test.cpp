// The station's rules over a real node and table: entries and duplicates, undo that will not
// overwrite another station's edit, corrections, the audit kept across a restart, the CSV.
#include "station/station_desk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using namespace checkin;
using mesh_sync::BibTable;

// A transport that only records the lines the node sends, so a test can pass them to another
// station by hand through `deliver_to`; `start` has nothing to open.
class Wire : public mesh_sync::Transport {
public:
    void start() override {}
    void send(const std::string& text) override { sent.push_back(text); }
    std::vector<std::string> sent;
};

// Builds an Entry. An empty time lets the desk take its clock, and `confirmed` answers the desk's
// question about a bib that is not on the roster.
Entry at(std::string bib, Action action, std::string time = {}, bool confirmed = false) {
    return {std::move(bib), action, std::move(time), confirmed};
}

// Two runners whose fields hold a non-ASCII letter, a comma in a club and quotes in a name; the
// CSV tests rely on these to check quoting. Runner 102 has no club.
BibTable roster() {
    BibTable rows;
    rows["101"].set("Name", "Åsa Berg");
    rows["101"].set("Club", "Oslo, Norway");
    rows["102"].set("Name", "Zoë \"Z\" Ng");
    return rows;
}

// One station: its table, node, audit and desk, at `tent` ("" observes), the clock at 14:32:05.
struct Station {
    explicit Station(const std::string& id, std::optional<std::filesystem::path> audit_file = {},
                     const std::string& tent = "Aid")
        : node(id, rows, wire,
               [this](const std::string& bib, const std::string& origin) {
                   // Passes the bib and origin of each change the node reports on to the desk; the
                   // audit test sees changes heard over the mesh arrive with origin "mesh".
                   desk.changed(bib, origin);
               }),
          audit(std::move(audit_file)),
          desk(tent, {"Bib", "Name", "Club"}, rows, node, audit,
               [] { return std::string("14:32:05"); }) {}

    // Hands every line this station sent to `other`.
    void deliver_to(Station& other) {
        // Replays each sent line through the other node's text input as if heard over the mesh.
        // Clearing the list means a later call hands over only lines sent since.
        for (const auto& line : wire.sent) other.node._on_text(line);
        wire.sent.clear();
    }

    BibTable rows = roster();
    Wire wire;
    mesh_sync::MeshNode node;
    AuditLog audit;
    StationDesk desk;
};

// The steps run in order against one station, so each step sees the state the earlier ones left.
// With 101 already in, "in" and "through" are both duplicates. "9:05" is taken as 09:05, and
// "25:00" is refused. Bib 999 first asks for confirmation and is taken once `confirmed` is set. A
// blank bib is refused.
TEST(StationDesk, EntriesFollowTheRulesOfTheTent) {
    struct Step {
        Entry entry;
        Outcome::Kind kind;
        std::string message;
    };
    const std::vector<Step> steps{
        {at("101", Action::in), Outcome::done, "in 14:32"},
        {at("101", Action::in), Outcome::duplicate, "already in at 14:32"},
        {at("101", Action::through), Outcome::duplicate, "already in at 14:32"},
        {at("101", Action::out, "14:50"), Outcome::done, "out 14:50"},
        {at("101", Action::out), Outcome::duplicate, "already out at 14:50"},
        {at("102", Action::in, "25:00"), Outcome::refused, "the time must be HH:MM"},
        {at("102", Action::through, "9:05"), Outcome::done, "through 09:05"},
        {at("999", Action::in), Outcome::confirm, "bib 999 is not on the roster: take it anyway?"},
        {at("999", Action::in, "", true), Outcome::done, "in 14:32"},
        {at(" ", Action::in), Outcome::refused, "type a bib first"},
    };
    Station station("A");
    for (const auto& step : steps) {
        const Outcome outcome = station.desk.enter(step.entry);
        // Streaming the bib and the expected message names the failing step in the test output.
        EXPECT_EQ(outcome.kind, step.kind) << step.entry.bib << " " << step.message;
        EXPECT_EQ(outcome.message, step.message);
    }
    // Times are kept with seconds: "14:50" is stored as 14:50:00, and the clock's 14:32:05 is
    // stored as given. Once checked out, the runner's status is "through".
    const auto runner = station.desk.runner("101");
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->name, "Åsa Berg");
    EXPECT_EQ(runner->status, "through");
    EXPECT_EQ(runner->in, "14:32:05");
    EXPECT_EQ(runner->out, "14:50:00");
    // Only 999 is still here. 101 checked out and 102 went through, so both count under `through`.
    const Board board = station.desk.board();
    ASSERT_EQ(board.here.size(), 1u);
    EXPECT_EQ(board.here[0].bib, "999");
    EXPECT_FALSE(board.here[0].on_roster);
    EXPECT_EQ(board.through.size(), 2u);
    // One register per entry made (the in, then the out): the duplicates wrote nothing.
    EXPECT_EQ(station.audit.of("101").size(), 2u);
}

// A barcode or an Excel roster may drop or add leading zeros: a bib that fits one row takes that
// row; one that fits several is refused, never made up as a runner off the roster.
TEST(StationDesk, TypedBibsFindTheRostersSpellingLeadingZerosAside) {
    Station station("A");
    station.rows["007"].set("Name", "Bond");
    station.rows["042"].set("Name", "Ann");
    station.rows["0042"].set("Name", "Bo");
    // "7" fits only "007" once leading zeros are set aside, so the entry takes that row and its
    // name.
    const Outcome in = station.desk.enter(at("7", Action::in));
    EXPECT_EQ(in.kind, Outcome::done);
    EXPECT_EQ(in.bib, "007");
    EXPECT_EQ(in.name, "Bond");
    // A leading space is trimmed and the extra zero is dropped, so " 0101" resolves to "101".
    EXPECT_EQ(station.desk.enter(at(" 0101", Action::in)).bib, "101");
    // "42" fits both "042" and "0042", so the desk refuses it rather than picking one.
    const Outcome two = station.desk.enter(at("42", Action::in));
    EXPECT_EQ(two.kind, Outcome::refused);
    EXPECT_EQ(two.message, "bib 42 could be 042 or 0042: type it as the roster has it");
    // Drop, correct and swap resolve a typed bib the same way as an entry does; "0042" typed in
    // full matches that row exactly.
    EXPECT_EQ(station.desk.drop("07", DropReason::quit, "").bib, "007");
    EXPECT_EQ(station.desk.correct("0042", "10:00", "").bib, "0042");
    const Outcome swapped = station.desk.swap("7", "0101");
    EXPECT_EQ(swapped.kind, Outcome::done);
    EXPECT_EQ(swapped.message, "times swapped with 101");
    // No typed spelling ever created a row of its own.
    EXPECT_EQ(station.rows.find("7"), nullptr) << "no runner 7 was made up";
}

TEST(StationDesk, UndoRestoresButNeverOverwritesAnotherStationsEdit) {
    Station a("A");
    Station b("B");
    // The undo ids are kept so that later undos can name these entries.
    const Outcome first = a.desk.enter(at("101", Action::in));
    const Outcome second = a.desk.enter(at("102", Action::in));
    a.deliver_to(b);
    EXPECT_EQ(b.desk.runner("101")->status, "here");

    // Nobody changed 102 since A's entry, so the undo clears it. A second undo of the same id is
    // reported as a duplicate.
    EXPECT_EQ(a.desk.undo(second.undo_id).message, "undone: in 14:32");
    EXPECT_EQ(a.desk.runner("102")->status, "");
    EXPECT_EQ(a.desk.undo(second.undo_id).kind, Outcome::duplicate);

    // B corrects 101's in time and delivers the change to A. A's undo of the first entry is then
    // refused, because the last edit to 101 came from B, and B's 14:30:00 stays.
    EXPECT_EQ(b.desk.correct("101", "14:30", "").kind, Outcome::done);
    b.deliver_to(a);
    const Outcome refused = a.desk.undo(first.undo_id);
    EXPECT_EQ(refused.kind, Outcome::refused);
    EXPECT_EQ(refused.message, "bib 101 was changed since, by B: correct it instead");
    EXPECT_EQ(a.desk.runner("101")->in, "14:30:00");

    // The undo A made for 102 travels over the mesh like any other change, so B's 102 is cleared
    // too.
    a.deliver_to(b);
    EXPECT_EQ(b.desk.runner("102")->status, "");
}

TEST(StationDesk, DropsAndSwapsAreOneActionAndOneUndo) {
    Station station("A");
    station.desk.enter(at("101", Action::in, "10:00"));
    station.desk.enter(at("102", Action::in, "10:05"));
    // A swap exchanges the two in times, 10:00 and 10:05. Undoing it restores 101's 10:00 with a
    // single undo id.
    const Outcome swapped = station.desk.swap("101", "102");
    EXPECT_EQ(station.desk.runner("101")->in, "10:05:00");
    EXPECT_EQ(station.desk.runner("102")->in, "10:00:00");
    station.desk.undo(swapped.undo_id);
    EXPECT_EQ(station.desk.runner("101")->in, "10:00:00");

    // The runner carries an earlier comment, and the drop below replaces it.
    station.node.set_comment("101", "blister");
    // The detail text is trimmed and appended after the reason in both the comment and the drop
    // field. Dropping the runner a second time is a duplicate.
    const Outcome dropped = station.desk.drop("101", DropReason::medical, " to Aid 3 by car ");
    EXPECT_EQ(dropped.message, "drop medical");
    const auto runner = station.desk.runner("101");
    EXPECT_EQ(runner->status, "dropped");
    EXPECT_EQ(runner->comment, "DROP medical: to Aid 3 by car");
    EXPECT_EQ(runner->drop, "medical: to Aid 3 by car");
    EXPECT_EQ(station.desk.drop("101", DropReason::quit, "").kind, Outcome::duplicate);
    // Undoing the drop brings back both the status "here" and the comment "blister".
    station.desk.undo(dropped.undo_id);
    EXPECT_EQ(station.desk.runner("101")->status, "here");
    EXPECT_EQ(station.desk.runner("101")->comment, "blister");
    // With an empty detail, the drop comment has no colon part.
    EXPECT_EQ(drop_comment(DropReason::cutoff, ""), "DROP cut-off");
}

TEST(StationDesk, AuditKeepsLocalAndMeshChangesAcrossARestart) {
    ScratchDir dir;
    const auto file = dir / "B.state.audit";
    Station a("A");
    {
        // B lives in its own scope and is destroyed before the file is read back, while A stays
        // alive and never writes this file.
        Station b("B", file);
        a.desk.enter(at("101", Action::in, "10:00"));
        a.deliver_to(b);
        b.desk.enter(at("101", Action::out, "10:20"));
    }
    const AuditLog again(file);
    ASSERT_EQ(again.entries().size(), 2u);
    // Entries come back in the order they were made. The first is A's in time as heard by B over
    // the mesh; the second is B's own check-out.
    const AuditEntry& heard = again.entries()[0];
    EXPECT_EQ(heard.origin, "mesh");
    EXPECT_EQ(heard.key.kind, mesh_sync::RecordKind::in_time);
    EXPECT_EQ(heard.after.version.station, "A");
    EXPECT_EQ(heard.after.first, "10:00:00");
    const AuditEntry& made = again.entries()[1];
    EXPECT_EQ(made.origin, "local");
    EXPECT_EQ(made.key.kind, mesh_sync::RecordKind::out_time) << "the check-out left the in be";
    // The check-out writes its own out-time record, whose earlier value was empty.
    EXPECT_EQ(made.before.first, "");
    EXPECT_EQ(made.after.first, "10:20:00");
    EXPECT_EQ(made.after.version.station, "B");
    // A torn or foreign line is skipped, not fatal.
    EXPECT_FALSE(parse_audit_line("audit1|2026"));
    EXPECT_EQ(parse_audit_line(audit_line(made)), made);

    // A line cut short at the end of the file does not swallow the entry written after it.
    std::ofstream(file, std::ios::binary | std::ios::app) << "audit1|2026-12";
    AuditLog(file).add(made);
    const AuditLog after_tear(file);
    ASSERT_EQ(after_tear.entries().size(), 3u);
    EXPECT_EQ(after_tear.entries()[2], made);
}

TEST(StationDesk, CsvHoldsEveryRunnerAndQuotesWhatNeedsIt) {
    Station station("A");
    station.desk.enter(at("101", Action::through, "10:00"));
    // Lines end in CRLF. A field holding a comma or a quote is wrapped in quotes, with inner
    // quotes doubled. A "through" entry sets both In and Out to 10:00:00. Runner 102 has no entry,
    // so its tent and times are empty.
    EXPECT_EQ(station.desk.csv(),
              "Bib,Name,Club,Tent,In,Out,Comment,Drop\r\n"
              "101,Åsa Berg,\"Oslo, Norway\",Aid,10:00:00,10:00:00,,\r\n"
              "102,\"Zoë \"\"Z\"\" Ng\",,,,,,\r\n");
    // The search ignores case: "oslo" finds the club "Oslo, Norway". "10" finds both runners,
    // since both bibs contain it.
    EXPECT_EQ(station.desk.search("oslo").at(0).bib, "101");
    EXPECT_EQ(station.desk.search("10").size(), 2u);
}

TEST(StationDesk, AnObservingStationChecksNobodyInAndTabulatesEveryTent) {
    Station aid("A");
    Station ridge("R", {}, "Ridge");
    Station hq("HQ", {}, "");
    aid.desk.enter(at("101", Action::in, "10:00"));
    ridge.desk.enter(at("101", Action::through, "11:30"));
    aid.deliver_to(hq);
    ridge.deliver_to(hq);
    // The station with an empty tent refuses an entry, a correction and a swap alike, and it sends
    // nothing over its wire.
    const Outcome refused[] = {hq.desk.enter(at("102", Action::in)),
                               hq.desk.correct("101", "10:05", ""), hq.desk.swap("101", "102")};
    for (const auto& outcome : refused) {
        EXPECT_EQ(outcome.kind, Outcome::refused);
        EXPECT_EQ(outcome.message, "this station only observes: it checks nobody in");
    }
    EXPECT_TRUE(hq.wire.sent.empty());
    // The course's tents in its order, then any other tent a runner has times at.
    EXPECT_EQ(hq.desk.csv_by_tent({"Start", "Aid"}),
              "Bib,Name,Club,Start In,Start Out,Aid In,Aid Out,Ridge In,Ridge Out,Comment,Drop\r\n"
              "101,Åsa Berg,\"Oslo, Norway\",,,10:00:00,,11:30:00,11:30:00,,\r\n"
              "102,\"Zoë \"\"Z\"\" Ng\",,,,,,,,,\r\n");
}

}  // namespace
