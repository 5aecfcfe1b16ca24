/*
 * Unit tests for the parts a station is built from. They cover roster reading (separators,
 * encodings and errors), matching typed bibs, parsing station commands, describing heard records,
 * saving and loading station state across older file formats, spacing out trouble reports, and
 * gateway identity files. Most tests are tables of cases run through one function, with the input
 * added to each failure message. roster_of turns roster text into a Roster, or records a test
 * failure and returns an empty one.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../support/scratch_dir.h"
#include "command_line.h"
#include "gateway_identity.h"
#include "heard_change.h"
#include "roster_csv.h"
#include "station/bib_match.h"
#include "station_command.h"
#include "station_state.h"
#include "sync/merge.h"
#include "trouble_report.h"

using namespace mesh_sync;
using namespace mesh_sync::tool;

namespace {

// ADD_FAILURE rather than ASSERT, because a fatal assertion cannot be used in a function that
// returns a value. The caller goes on with an empty roster, and its own checks then fail.
Roster roster_of(const std::string& text) {
    auto read = read_roster(text);
    if (const auto* error = std::get_if<RosterError>(&read)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->why;
        return {};
    }
    return std::get<Roster>(std::move(read));
}

}  // namespace

TEST(Roster, QuotedFieldsUtf8AndEitherLineEnd) {
    // Covers a UTF-8 byte order mark, an upper-case BIB header, quoted fields holding commas,
    // doubled quotes and a line break, a blank CRLF line that is skipped, and a last line with no
    // line end and an empty final field.
    const Roster roster = roster_of(
        "\xEF\xBB\xBF"
        "Name,BIB,Club\r\n"
        "\"Åsa Berg\",\" 101 \",\"Oslo, Norway\"\r\n"
        "\r\n"
        "\"Say \"\"hi\"\"\",102,\"two\nlines\"\n"
        "Zoë,Ωmega,");
    EXPECT_EQ(roster.columns, (std::vector<std::string>{"Name", "BIB", "Club"}));
    std::vector<std::string> bibs;
    for (const auto& [bib, row] : roster.rows) bibs.push_back(bib);
    // The bib " 101 " comes back as "101", so bib values are trimmed.
    EXPECT_EQ(bibs, (std::vector<std::string>{"101", "102", "Ωmega"}));
    EXPECT_EQ(roster.rows.find("101")->get("Name"), "Åsa Berg");
    EXPECT_EQ(roster.rows.find("101")->get("Club"), "Oslo, Norway");
    EXPECT_EQ(roster.rows.find("102")->get("Name"), "Say \"hi\"");
    EXPECT_EQ(roster.rows.find("102")->get("Club"), "two\nlines");
    EXPECT_EQ(roster.rows.find("Ωmega")->get("Name"), "Zoë");
    // A row with no records yet has a _ts of 0.
    EXPECT_EQ(roster.rows.find("101")->_ts, 0);
}

TEST(Roster, MalformedRostersNameTheLineAndWhy) {
    struct Case {
        std::string text;
        std::size_t line;
        std::string why;
    };
    const std::vector<Case> cases{
        {"", 1, "the roster is empty"},
        {"Name,Club\nA,B\n", 1, "the header has no Bib column"},
        {"Bib,bib\n1,2\n", 1, "two Bib columns"},
        {"Bib,Name\n1,A\n2,B,extra\n", 3, "3 fields where the header has 2"},
        {"Bib,Name\r\n1,A\r\n1,B\r\n", 3, "bib 1 appears twice"},
        {"Bib,Name\n1,A\n ,B\n", 3, "the bib is empty"},
        {"Bib,Name\n1,\"open\n2,B\n", 2, "a quoted field that never ends"},
        {"Bib,Name\n1,\"A\"x\n", 2, "text after a closing quote"},
        {"Bib,Name\n1,A\"b\n", 2, "a quote inside an unquoted field"},
        {"\xEF\xBB\xBF"
         "Bib,Name\n1,A\n2,\xC3\x28\n",
         3, "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        const auto read = read_roster(c.text);
        const auto* error = std::get_if<RosterError>(&read);
        ASSERT_NE(error, nullptr) << c.why;
        EXPECT_EQ(error->line, c.line) << c.why;
        EXPECT_EQ(error->why, c.why);
    }
}

// Excel's exports as organisers have them: ';' where the decimal mark is a comma, Windows-1252
// bytes for Å, ë and €, and a quoted field that holds the other separator.
TEST(Roster, SemicolonsAndWindows1252AreReadAndSaidSo) {
    // A header split by semicolons makes every line split on ';'. The quoted "Berg; Åsa" keeps its
    // semicolon, and "Oslo, Norway" needs no quotes here.
    const auto semicolons =
        read_roster("Bib;Name;Club\r\n101;\"Berg; Åsa\";Oslo, Norway\r\n102;Ng;\r\n");
    ASSERT_TRUE(std::holds_alternative<Roster>(semicolons));
    const Roster& by_semicolon = std::get<Roster>(semicolons);
    EXPECT_EQ(by_semicolon.columns, (std::vector<std::string>{"Bib", "Name", "Club"}));
    EXPECT_EQ(by_semicolon.rows.find("101")->get("Name"), "Berg; Åsa");
    EXPECT_EQ(by_semicolon.rows.find("101")->get("Club"), "Oslo, Norway");
    EXPECT_EQ(by_semicolon.rows.size(), 2u);
    // The note stays empty when the text is valid UTF-8.
    EXPECT_EQ(by_semicolon.note, "");

    // A comma header stays a comma file even when its fields hold semicolons.
    const Roster by_comma = roster_of("Bib,\"Name;Given\"\n7,\"a;b\"\n");
    EXPECT_EQ(by_comma.rows.find("7")->get("Name;Given"), "a;b");

    const auto cp1252 = read_roster(
        "Bib;Name;Fee\r\n101;\xC5"
        "sa Zo\xEB;12 \x80\r\n102;\x93"
        "Bo\x94;\r\n");
    ASSERT_TRUE(std::holds_alternative<Roster>(cp1252));
    const Roster& windows = std::get<Roster>(cp1252);
    EXPECT_EQ(windows.rows.find("101")->get("Name"), "Åsa Zoë");
    EXPECT_EQ(windows.rows.find("101")->get("Fee"), "12 €");
    EXPECT_EQ(windows.rows.find("102")->get("Name"), "“Bo”");
    EXPECT_EQ(windows.note, "not UTF-8 (line 2): read as Windows-1252");
}

TEST(BibMatch, LeadingZerosMatchOnlyWhenOneBibFits) {
    const Roster roster = roster_of("Bib\n101\n0102\n7\n007\nA01\n");
    struct Case {
        std::string typed;
        std::vector<std::string> found;
    };
    // Leading zeros are ignored on both sides: "00101" finds 101 and "102" finds 0102. "07" fits
    // both 7 and 007, so both are returned. Zeros inside a bib still count, so "A1" misses A01.
    // "0" and "" match nothing.
    const std::vector<Case> cases{
        {"101", {"101"}},  {"0101", {"101"}}, {"00101", {"101"}},
        {"102", {"0102"}}, {"7", {"7"}},      {"07", {"7", "007"}},
        {"A1", {}},        {"A01", {"A01"}},  {"1010", {}},
        {"0", {}},         {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkin::matching_bibs(roster.rows, c.typed), c.found) << c.typed;
    }
}

TEST(StationCommand, EveryCommandAndItsMistakes) {
    using Kind = StationCommand::Kind;
    using Bibs = std::vector<std::string>;
    struct Case {
        std::string line;
        Kind kind;
        Bibs bibs;
        std::string text;
    };
    // A blank line is none, and bare bibs mean check in. Keywords ignore case. Comment text keeps
    // its inner spacing. A lone "-" clears a comment to empty text, while "- not really" is kept.
    // Every mistake gives kind error with no bibs and the message in text.
    const std::vector<Case> cases{
        {"", Kind::none, {}, ""},
        {"   \t", Kind::none, {}, ""},
        {"101", Kind::in, {"101"}, ""},
        {" 101 \r", Kind::in, {"101"}, ""},
        {"101 102\t0103", Kind::in, {"101", "102", "0103"}, ""},
        {"in 101", Kind::in, {"101"}, ""},
        {"IN 101", Kind::in, {"101"}, ""},
        {"in 101 102", Kind::in, {"101", "102"}, ""},
        {"out 7", Kind::out, {"7"}, ""},
        {"out 1 2", Kind::out, {"1", "2"}, ""},
        {"comment 7 limping, ok  to go", Kind::comment, {"7"}, "limping, ok  to go"},
        {"comment 7 -", Kind::comment, {"7"}, ""},
        {"comment 7 - not really", Kind::comment, {"7"}, "- not really"},
        {"show Ωmega", Kind::show, {"Ωmega"}, ""},
        {"history 104", Kind::history, {"104"}, ""},
        {"dump", Kind::dump, {}, ""},
        {"resend", Kind::resend, {}, ""},
        {"heartbeat", Kind::heartbeat, {}, ""},
        {"chat need water at tent 3", Kind::chat, {}, "need water at tent 3"},
        {"help", Kind::help, {}, ""},
        {"quit", Kind::quit, {}, ""},
        {"history", Kind::error, {}, "history needs a bib"},
        {"in", Kind::error, {}, "in needs a bib"},
        {"show 1 2", Kind::error, {}, "show takes one bib only"},
        {"comment 7", Kind::error, {}, "comment 7 needs a text (comment 7 - clears it)"},
        {"comment", Kind::error, {}, "comment needs a bib and a text"},
        {"dump now", Kind::error, {}, "dump takes nothing after it"},
        {"chat", Kind::error, {}, "chat needs the text to send"},
        {"checkin 101", Kind::error, {}, "unknown command 'checkin' (type help for the commands)"},
        {"101 water", Kind::error, {}, "'water' is not a bib (type help for the commands)"},
    };
    for (const Case& c : cases) {
        const StationCommand command = parse_station_command(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.bibs, c.bibs) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
    }
}

TEST(HeardChange, SaysWhatChangedAndWhoPassedItOn) {
    struct Case {
        RecordLine line;
        std::string said;
    };
    // Builds a Record from in, out and a version {5, author}. Here the author decides how the
    // sender is named.
    const auto times = [](std::string in, std::string out, std::string author) {
        return Record{std::move(in), std::move(out), {5, std::move(author)}};
    };
    // When the record's author differs from the line's sender, it reads "(from X's resend)";
    // otherwise "(from X)". A value of one space, or an empty comment, reads as cleared. For the
    // older times kind, whichever of in and out is set is described; both blank reads "times ...
    // cleared". A drop with both fields empty reads "back in the race".
    const std::vector<Case> cases{
        {{"Aid3", 9, "101", {RecordKind::in_time, "Start line"}, times("02:50", "", "Start")},
         "101 in at Start line 02:50 (from Aid3's resend)"},
        {{"B", 9, "101", {RecordKind::out_time, "Tent B"}, times("03:10", "", "B")},
         "101 out at Tent B 03:10 (from B)"},
        {{"B", 9, "101", {RecordKind::in_time, "Tent B"}, times(" ", "", "B")},
         "101 in at Tent B cleared (from B)"},
        // An earlier build's pair of times.
        {{"Aid3", 9, "101", {RecordKind::times, "Start line"}, times("02:50", "", "Start")},
         "101 in at Start line 02:50 (from Aid3's resend)"},
        {{"B", 9, "101", {RecordKind::times, "Tent B"}, times("", "03:10", "B")},
         "101 out at Tent B 03:10 (from B)"},
        {{"B", 9, "101", {RecordKind::times, "Tent B"}, times("03:00", "03:10", "B")},
         "101 in at Tent B 03:00, out 03:10 (from B)"},
        {{"B", 9, "101", {RecordKind::times, "Tent B"}, times("", " ", "B")},
         "101 times at Tent B cleared (from B)"},
        {{"B", 9, "104", {RecordKind::comment, {}}, times("blister", "", "B")},
         "104 comment: blister (from B)"},
        {{"B", 9, "104", {RecordKind::comment, {}}, times("", "", "A")},
         "104 comment cleared (from B's resend)"},
        {{"B", 9, "104", {RecordKind::drop, {}}, times("DNF", "knee", "B")},
         "104 drop: DNF (knee) (from B)"},
        {{"B", 9, "104", {RecordKind::drop, {}}, times("", "", "B")},
         "104 back in the race (from B)"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_heard(c.line), c.said);
}

TEST(StationState, RoundTripKeepsEveryRegisterItsVersionAndSeq) {
    ScratchDir dir;
    Roster roster = roster_of("Bib,Name\n1,A\n2,B\n3,C\n");
    // "Tent|1" holds the bar, and the comment holds a newline, a backslash and a bar, so saving
    // must escape them. Bib 77 is not on the roster, yet it still gets a register.
    merge_register(roster.rows, "1", {RecordKind::times, "Tent|1"},
                   {"08:00:00", "", {1'800'000'000, "Aid 1"}});
    merge_register(roster.rows, "1", {RecordKind::times, "Start"},
                   {"07:00:00", "07:00:05", {1'799'999'000, "Start"}});
    merge_register(roster.rows, "1", {RecordKind::comment, {}},
                   {"line\nbreak \\ and bar |", "", {1'800'000'010, "Finish"}});
    merge_register(roster.rows, "3", {RecordKind::times, "Finish"},
                   {"", "09:10:11", {1'800'000'500, "Finish"}});
    merge_register(roster.rows, "3", {RecordKind::drop, {}},
                   {"dropped", "knee", {1'800'000'600, "Finish"}});
    merge_register(roster.rows, "77", {RecordKind::times, "Aid 2"},
                   {"10:00:00", "", {1'800'000'700, "Aid 2"}});
    // In order: seq, converted, seen chats and unsent chats, as the checks below read them back.
    const StationState saved_state{42,
                                   false,
                                   {"A-1800000000000", "B|odd-1800000000001"},
                                   {"chat1|A|ALL|A-1800000000002|out of cups, send 200"}};
    save_state(dir / "state", roster.rows, saved_state);
    // No state.tmp is left behind once the save is done.
    EXPECT_FALSE(std::filesystem::exists(dir / "state.tmp"));

    // A later roster without bib 3 and with a new bib 4: no register is lost.
    Roster fresh = roster_of("Bib,Name\n1,A\n2,B\n4,D\n");
    // Loaded into a newer roster that lacks bib 3 and 77: their registers still come back, marked
    // not on the roster. Bib 4 starts empty.
    const StationState state = load_state(dir / "state", fresh.rows);
    EXPECT_EQ(state.seq, 42);
    EXPECT_FALSE(state.converted);
    EXPECT_EQ(state.seen_chats, saved_state.seen_chats);
    EXPECT_EQ(state.unsent_chats, saved_state.unsent_chats);
    for (const char* bib : {"1", "3", "77"}) {
        const BibRow& loaded = *fresh.rows.find(bib);
        const BibRow& saved = *roster.rows.find(bib);
        EXPECT_EQ(loaded.records, saved.records) << bib;
        // Compares every mesh column as the rows show it, not only the stored records.
        for (const auto column : MESH_FIELDS) {
            EXPECT_EQ(loaded.get(column), saved.get(column)) << bib << " " << column;
        }
        EXPECT_EQ(loaded._ts, saved._ts) << bib;
    }
    EXPECT_EQ(fresh.rows.find("1")->get("Name"), "A");
    EXPECT_TRUE(fresh.rows.find("1")->on_roster);
    EXPECT_FALSE(fresh.rows.find("3")->on_roster);
    EXPECT_FALSE(fresh.rows.find("77")->on_roster);
    EXPECT_TRUE(fresh.rows.find("4")->records.empty());

    Roster untouched = roster_of("Bib\n1\n");
    // A missing state file gives a zero seq instead of an error.
    EXPECT_EQ(load_state(dir / "missing", untouched.rows).seq, 0);

    for (const std::string broken :
         {"state2|3\n1|t|Tent|08:00\n", "state2|3\n1|x|T|5|S||\n", "state1|3\n1|Tent|08:00\n"}) {
        write_file(dir / "broken", broken);
        EXPECT_THROW(
            {
                try {
                    load_state(dir / "broken", untouched.rows);
                } catch (const std::runtime_error& error) {
                    EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos);
                    throw;
                }
            },
            std::runtime_error)
            << broken;
    }
    // A file that is not a state file at all, such as a roster header, is refused.
    write_file(dir / "other", "Bib,Name\n");
    EXPECT_THROW(load_state(dir / "other", untouched.rows), std::runtime_error);
}

// The previous version kept one row per runner under one version: its tent's times and its
// comment come back as registers, and nothing of it is lost.
TEST(StationState, APreviousVersionsFileIsReadIntoRegisters) {
    ScratchDir dir;
    // The state1 layout is bib|tent|in|out|comment|ts|author after a seq header. "\p" comes back
    // as "|" and "\n" as a line break.
    write_file(dir / "state",
               "state1|1700000000123\n"
               "1|Tent\\p1|08:00:00||line\\nbreak|1800000000|Aid 1\n"
               "3|Finish||09:10:11||1800000500|Finish\n"
               "5||08:30:00|||1800000900|Aid 7\n"
               "9|Aid 2|10:00:00|||1800000700|Aid 2\n");
    Roster roster = roster_of("Bib,Name\n1,A\n2,B\n3,C\n5,E\n");
    const StationState state = load_state(dir / "state", roster.rows);
    EXPECT_TRUE(state.converted);
    EXPECT_EQ(state.seq, 1'700'000'000'123);
    const struct {
        const char* bib;
        std::array<const char*, 4> row;  // tent, in, out, comment
        std::int64_t ts;
    } cases[] = {
        {"1", {"Tent|1", "08:00:00", "", "line\nbreak"}, 1'800'000'000},
        {"3", {"Finish", "", "09:10:11", ""}, 1'800'000'500},
        {"5", {"Aid 7", "08:30:00", "", ""}, 1'800'000'900},  // times without a tent
        {"9", {"Aid 2", "10:00:00", "", ""}, 1'800'000'700},  // no longer on the roster
    };
    for (const auto& c : cases) {
        const BibRow& row = *roster.rows.find(c.bib);
        for (std::size_t i = 0; i < MESH_FIELDS.size(); ++i) {
            EXPECT_EQ(row.get(MESH_FIELDS[i]), c.row[i]) << c.bib << " " << MESH_FIELDS[i];
        }
        EXPECT_EQ(row._ts, c.ts) << c.bib;
    }
    EXPECT_FALSE(roster.rows.find("9")->on_roster);
    EXPECT_TRUE(roster.rows.find("2")->records.empty());

    // Saved again, it reads back as the new kind of file with the same registers.
    save_state(dir / "state", roster.rows, state);
    Roster again = roster_of("Bib,Name\n1,A\n2,B\n3,C\n5,E\n");
    EXPECT_FALSE(load_state(dir / "state", again.rows).converted);
    for (const auto& [bib, row] : roster.rows) {
        EXPECT_EQ(again.rows.find(bib)->records, row.records) << bib;
    }
}

// The files of the build before kept the in and out time at a tent as one register: each
// comes back as both times under its version, and is saved as two.
TEST(StationState, AnEarlierBuildsPairOfTimesIsReadAsTheInAndTheOutTime) {
    ScratchDir dir;
    // A state3 "t" register holds an in and an out time together. It comes back as an in_time and
    // an out_time register with the same version, each holding its time in the first slot.
    write_file(dir / "state",
               "state3|1700000000123\n"
               "1|t|Tent\\p1|1800000000|Aid 1|08:00:00|08:05:00\n"
               "1|c||1800000010|Finish|blister|\n"
               "seen|A-1800000000000\n");
    Roster roster = roster_of("Bib,Name\n1,A\n");
    const StationState state = load_state(dir / "state", roster.rows);
    EXPECT_EQ(state.seq, 1'700'000'000'123);
    EXPECT_EQ(state.seen_chats, std::vector<std::string>{"A-1800000000000"});
    const Version version{1'800'000'000, "Aid 1"};
    const RunnerRecords expected{
        {{RecordKind::in_time, "Tent|1"}, {"08:00:00", "", version}},
        {{RecordKind::out_time, "Tent|1"}, {"08:05:00", "", version}},
        {{RecordKind::comment, {}}, {"blister", "", {1'800'000'010, "Finish"}}},
    };
    EXPECT_EQ(roster.rows.find("1")->records, expected);

    save_state(dir / "state", roster.rows, state);
    // Saving writes the state4 header and keeps the seq unchanged.
    EXPECT_TRUE(read_file(dir / "state").starts_with("state4|1700000000123\n"));
    Roster again = roster_of("Bib,Name\n1,A\n");
    load_state(dir / "state", again.rows);
    EXPECT_EQ(again.rows.find("1")->records, expected);
}

// A relay that is down fails every post and poll, each time in slightly other words.
TEST(TroubleReport, OnceThenAtMostOnceAMinuteWithACountThenWorkingAgain) {
    using namespace std::chrono_literals;
    TroubleReport report("transport working again");
    // Any fixed point of the clock will do as a start; the steps are offsets from it.
    const auto start = TroubleReport::Clock::time_point{} + 1h;
    struct Step {
        std::chrono::seconds at;
        std::string trouble;
        std::string printed;
    };
    // The first trouble prints at once, and repeats within a minute stay silent. At 14s, a trouble
    // within a minute of the 1s report is silent, so the recovery at 20s is silent too. At 203s,
    // well over a minute after the 61s report, a new trouble prints at once.
    const std::vector<Step> steps{
        {0s, "", ""},
        {1s, "post: refused", "trouble: post: refused"},
        {2s, "post: refused", ""},
        {5s, "poll: refused", ""},
        {9s, "post: refused", ""},
        {12s, "", "transport working again"},
        {14s, "poll: refused", ""},
        {20s, "", ""},
        {30s, "post: refused", ""},
        {61s, "post: refused", "trouble: post: refused (4 times since the last report)"},
        {90s, "post: refused", ""},
        {200s, "post: refused", ""},
        {201s, "", "transport working again"},
        {202s, "", ""},
        {203s, "poll: timed out", "trouble: poll: timed out"},
    };
    for (const Step& step : steps) {
        // update returns the text to print, or an empty string when nothing should be printed.
        EXPECT_EQ(report.update(step.trouble, start + step.at), step.printed) << step.at.count();
    }
}

TEST(GatewayIdentity, OneNamePerMeshSideMadeOnceAndKept) {
    ScratchDir dir;
    // Builds a gateway command line with fixed relay options and appends the mesh-side options
    // under test.
    const auto gateway = [](std::vector<std::string_view> mesh) {
        std::vector<std::string_view> args{"--gateway", "--relay", "u", "--agency",
                                           "a",         "--event", "e"};
        args.insert(args.end(), mesh.begin(), mesh.end());
        return parse_command_line(args);
    };
    // The file sits under mesh-sync in the given directory. Slashes in the radio path become
    // underscores and the channel, 0 here, is appended.
    const auto radio0 = identity_file(gateway({"--radio", "/dev/ttyUSB0"}), dir.path());
    const auto radio1 = identity_file(gateway({"--radio", "/dev/ttyUSB1"}), dir.path());
    const auto udp = identity_file(gateway({"--udp", "4000"}), dir.path());
    EXPECT_EQ(radio0, dir / "mesh-sync" / "gateway-radio-_dev_ttyUSB0-0.id");
    EXPECT_NE(radio0, radio1);
    EXPECT_NE(radio0, udp);

    // random yields 0xBEEF and then counts up. The second call for radio0 still gives beef, so the
    // kept file was read and random was not called again. radio1 therefore gets bef0.
    unsigned next = 0xBEEF;
    const auto random = [&next] { return next++; };
    EXPECT_EQ(kept_identity(radio0, "pi", random), "gateway-pi-beef");
    EXPECT_EQ(kept_identity(radio0, "pi", random), "gateway-pi-beef") << "kept";
    EXPECT_EQ(kept_identity(radio1, "pi", random), "gateway-pi-bef0") << "one per mesh side";
    EXPECT_EQ(read_file(radio0), "gateway-pi-beef\n");

    // The --name value is trimmed. A --name with no value is refused with an error.
    EXPECT_EQ(gateway_identity(gateway({"--udp", "4000", "--name", " Finish "})).name, "Finish");
    EXPECT_EQ(gateway({"--udp", "4000", "--name"}).error, "--name needs a name");
}
