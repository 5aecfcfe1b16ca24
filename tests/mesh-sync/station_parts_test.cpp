#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../support/scratch_dir.h"
#include "roster_csv.h"
#include "station_command.h"
#include "station_state.h"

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

TEST(StationState, RoundTripKeepsValuesVersionsAndSeq) {
    ScratchDir dir;
    Roster roster = roster_of("Bib,Name\n1,A\n2,B\n3,C\n");
    BibRow& one = *roster.rows.find("1");
    one.set(COL_TENT, "Tent|1");
    one.set(COL_INTIME, "08:00:00");
    one.set(COL_COMMENT, "line\nbreak \\ and bar |");
    one._ts = 1'800'000'000;
    one._ts_station = "Aid 1";
    BibRow& three = *roster.rows.find("3");
    three.set(COL_OUTTIME, "09:10:11");
    three._ts = 1'800'000'500;
    three._ts_station = "Finish";
    save_state(dir / "state", roster.rows, StationState{42});
    EXPECT_FALSE(std::filesystem::exists(dir / "state.tmp"));

    // A later roster without bib 3 and with a new bib 4.
    Roster fresh = roster_of("Bib,Name\n1,A\n2,B\n4,D\n");
    const StationState state = load_state(dir / "state", fresh.rows);
    EXPECT_EQ(state.seq, 42);
    const BibRow& loaded = *fresh.rows.find("1");
    for (const auto column : MESH_FIELDS) {
        EXPECT_EQ(loaded.get(column), one.get(column)) << column;
    }
    EXPECT_EQ(loaded.get("Name"), "A");
    EXPECT_EQ(loaded._ts, one._ts);
    EXPECT_EQ(loaded._ts_station, one._ts_station);
    EXPECT_EQ(fresh.rows.find("2")->_ts, 0);
    EXPECT_EQ(fresh.rows.find("4")->_ts, 0);

    Roster untouched = roster_of("Bib\n1\n");
    EXPECT_EQ(load_state(dir / "missing", untouched.rows).seq, 0);

    write_file(dir / "broken", "state1|3\n1|Tent|08:00\n");
    EXPECT_THROW(
        {
            try {
                load_state(dir / "broken", untouched.rows);
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos);
                throw;
            }
        },
        std::runtime_error);
    write_file(dir / "other", "Bib,Name\n");
    EXPECT_THROW(load_state(dir / "other", untouched.rows), std::runtime_error);
}
