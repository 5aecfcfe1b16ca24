/*
 * Checks the v1 check-in line: serialize writes ten bar-separated fields with bars, backslashes
 * and line breaks escaped, and parse reads them back or throws FormatError with a fixed message.
 * brew_event's exact bytes are pinned, and parse_error turns a throw into its message so bad lines
 * can be checked from a table.
 */
#include "sync/mesh_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace mesh_sync {
namespace {

MeshEvent brew_event() {
    MeshEvent ev;
    ev.station = "Brew";
    ev.seq = 7;
    ev.ts = 1700000000;
    ev.bib = "1234";
    ev.tent = "Beer | Garden";
    ev.intime = "2:30 PM";
    ev.comment = "needs\nwater | bring \\ ice";
    return ev;
}

// Returns "no error" when the line parses, so a line that should fail shows up as a message
// mismatch.
std::string parse_error(const std::string& line) {
    try {
        parse(line);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "no error";
}

TEST(CheckInLine, WorkedExampleByteForByte) {
    const std::string line = serialize(brew_event());
    EXPECT_EQ(
        line,
        R"(v1|Brew|7|1700000000|1234|Beer \p Garden|2:30 PM||1|needs\nwater \p bring \\ ice)");
    // Nine bars means ten fields: the escaped bars in the tent and comment do not count, and the
    // unset out time is the empty field before the csend 1.
    EXPECT_EQ(line.size(), 80u);
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 9);
    const MeshEvent back = parse(line);
    EXPECT_EQ(back, brew_event());
    EXPECT_TRUE(back.csend);
}

TEST(CheckInLine, EveryFieldSurvivesTheWire) {
    const std::string nasty = "a|b\\c\r\nd\\p\\|é漢\\";
    const MeshEvent ev{nasty, -3, 0, nasty, nasty, nasty, nasty, nasty, false};
    const std::string line = serialize(ev);
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 9);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(parse(line), ev);
}

TEST(CheckInLine, EscapeRoundTripsAndReadsUnknownEscapesBare) {
    for (const std::string value : {"", "plain", "\\", "\\\\p", "|||", "\r\n\n", "x\\", "\\n"}) {
        EXPECT_EQ(_unesc(_esc(value)), value) << value;
    }
    EXPECT_EQ(_esc("a\\|\r\n"), "a\\\\\\p\\r\\n");
    // An unknown escape drops its backslash and a lone backslash at the end is kept; an escaped
    // backslash followed by p reads as a backslash and p, not a bar.
    EXPECT_EQ(_unesc("\\x"), "x");
    EXPECT_EQ(_unesc("end\\"), "end\\");
    EXPECT_EQ(_unesc("\\\\p"), "\\p");
}

TEST(CheckInLine, ParseErrorsCarryTheirMessages) {
    struct Case {
        std::string line;
        std::string message;
    };
    // The field count is checked before the tag, so heartbeat and chat lines report their counts;
    // the tag is quoted with single quotes unless it holds one, and control bytes are shown
    // escaped.
    const Case cases[] = {
        {"v9|a|b", "expected 10 fields, got 3"},
        {"", "expected 10 fields, got 1"},
        {"v1|A|1|2|3|t|i|o|1|c|extra", "expected 10 fields, got 11"},
        {"hb1|Finish|4|0917db68", "expected 10 fields, got 4"},
        {"chat1|a|b|c|d", "expected 10 fields, got 5"},
        {"v2|A|1|2|3|t|i|o|1|c", "unknown protocol 'v2'"},
        {"V1|A|1|2|3|t|i|o|1|c", "unknown protocol 'V1'"},
        {"it's|A|1|2|3|t|i|o|1|c", "unknown protocol \"it's\""},
        {"\n\x01|A|1|2|3|t|i|o|1|c", "unknown protocol '\\n\\x01'"},
        {"v1|A|x|2|3|t|i|o|1|c", "bad seq/ts/csend"},
        {"v1|A|1|2.5|3|t|i|o|1|c", "bad seq/ts/csend"},
        {"v1|A|1|2|3|t|i|o||c", "bad seq/ts/csend"},
        {"v1|A|1|2|3|t|i|o|+-1|c", "bad seq/ts/csend"},
        {"v1|A|99999999999999999999|2|3|t|i|o|1|c", "bad seq/ts/csend"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.line), c.message) << c.line;
}

TEST(CheckInLine, IntegersMayBeSignedAndPadded) {
    const MeshEvent ev = parse("v1||-4| +17 |||||\t2 |");
    EXPECT_EQ(ev.seq, -4);
    EXPECT_EQ(ev.ts, 17);
    EXPECT_TRUE(ev.csend);
    EXPECT_EQ(ev.station, "");
    EXPECT_EQ(ev.bib, "");
    // csend is read as an integer where zero means false: 2 counts as true and -0 as false.
    EXPECT_FALSE(parse("v1|A|1|2|3|t|i|o|-0|c").csend);
    // Every C-locale blank pads, as another implementation may write them.
    const MeshEvent padded = parse("v1|A|\v5\f|\f\r\n6\v |||||\v1\f|");
    EXPECT_EQ(padded.seq, 5);
    EXPECT_EQ(padded.ts, 6);
    EXPECT_TRUE(padded.csend);
    // A stamp past January 2038 and the largest seq need all 64 bits.
    const MeshEvent late = parse("v1|A|9223372036854775807|2147483648|||||0|");
    EXPECT_EQ(late.seq, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(late.ts, 2'147'483'648);
}

}  // namespace
}  // namespace mesh_sync
