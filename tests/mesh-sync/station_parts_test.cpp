#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../support/scratch_dir.h"
#include "roster_csv.h"
#include "station_command.h"
#include "station_state.h"
#include "sync/merge.h"

using namespace mesh_sync;
using namespace mesh_sync::tool;

namespace {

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
    EXPECT_EQ(bibs, (std::vector<std::string>{"101", "102", "Ωmega"}));
    EXPECT_EQ(roster.rows.find("101")->get("Name"), "Åsa Berg");
    EXPECT_EQ(roster.rows.find("101")->get("Club"), "Oslo, Norway");
    EXPECT_EQ(roster.rows.find("102")->get("Name"), "Say \"hi\"");
    EXPECT_EQ(roster.rows.find("102")->get("Club"), "two\nlines");
    EXPECT_EQ(roster.rows.find("Ωmega")->get("Name"), "Zoë");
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
        {"Bib,Name\n1,A\n2,\xC3\x28\n", 3, "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        const auto read = read_roster(c.text);
        const auto* error = std::get_if<RosterError>(&read);
        ASSERT_NE(error, nullptr) << c.why;
        EXPECT_EQ(error->line, c.line) << c.why;
        EXPECT_EQ(error->why, c.why);
    }
}

TEST(StationCommand, EveryCommandAndItsMistakes) {
    using Kind = StationCommand::Kind;
    struct Case {
        std::string line;
        Kind kind;
        std::string bib;
        std::string text;
    };
    const std::vector<Case> cases{
        {"", Kind::none, "", ""},
        {"   \t", Kind::none, "", ""},
        {"101", Kind::in, "101", ""},
        {" 101 \r", Kind::in, "101", ""},
        {"in 101", Kind::in, "101", ""},
        {"IN 101", Kind::in, "101", ""},
        {"out 7", Kind::out, "7", ""},
        {"comment 7 limping, ok  to go", Kind::comment, "7", "limping, ok  to go"},
        {"comment 7", Kind::comment, "7", ""},
        {"show Ωmega", Kind::show, "Ωmega", ""},
        {"history 104", Kind::history, "104", ""},
        {"history", Kind::error, "", "history needs a bib"},
        {"dump", Kind::dump, "", ""},
        {"resend", Kind::resend, "", ""},
        {"heartbeat", Kind::heartbeat, "", ""},
        {"chat need water at tent 3", Kind::chat, "", "need water at tent 3"},
        {"quit", Kind::quit, "", ""},
        {"in", Kind::error, "", "in needs a bib"},
        {"out 1 2", Kind::error, "", "out takes one bib only"},
        {"dump now", Kind::error, "", "dump takes nothing after it"},
        {"chat", Kind::error, "", "chat needs the text to send"},
        {"checkin 101", Kind::error, "", "unknown command 'checkin'"},
    };
    for (const Case& c : cases) {
        const StationCommand command = parse_station_command(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.bib, c.bib) << c.line;
        EXPECT_EQ(command.text, c.text) << c.line;
    }
}

TEST(StationState, RoundTripKeepsEveryRegisterItsVersionAndSeq) {
    ScratchDir dir;
    Roster roster = roster_of("Bib,Name\n1,A\n2,B\n3,C\n");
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
    save_state(dir / "state", roster.rows, StationState{42});
    EXPECT_FALSE(std::filesystem::exists(dir / "state.tmp"));

    // A later roster without bib 3 and with a new bib 4: no register is lost.
    Roster fresh = roster_of("Bib,Name\n1,A\n2,B\n4,D\n");
    const StationState state = load_state(dir / "state", fresh.rows);
    EXPECT_EQ(state.seq, 42);
    EXPECT_FALSE(state.converted);
    for (const char* bib : {"1", "3", "77"}) {
        const BibRow& loaded = *fresh.rows.find(bib);
        const BibRow& saved = *roster.rows.find(bib);
        EXPECT_EQ(loaded.records, saved.records) << bib;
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
    write_file(dir / "other", "Bib,Name\n");
    EXPECT_THROW(load_state(dir / "other", untouched.rows), std::runtime_error);
}

// The previous version kept one row per runner under one version: its tent's times and its
// comment come back as registers, and nothing of it is lost.
TEST(StationState, APreviousVersionsFileIsReadIntoRegisters) {
    ScratchDir dir;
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
