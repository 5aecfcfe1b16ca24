/*
 * Builds small routing logs from timestamped rows and checks the text that build_coverage_report
 * returns, mostly one whole report row at a time. The helpers make three kinds of row: [RX-RAW]
 * dictionaries, [RX] summaries and [TX] sends, each placed at a second offset within one fixed
 * hour. Other helpers split the report into rows and find a heading, so expected rows can be
 * compared at fixed offsets below it. ZoneForTest changes the zone for one test only, because the
 * report reads stamps as local time.
 */
#include "coverage/coverage_report.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using mesh_sync::build_coverage_report;

namespace {

// "2026-05-01 10:MM:SS" for a second offset into the capture.
std::string at(int second) {
    // The 32-byte buffer holds the 19-character stamp and its NUL; 125 gives minute 125/60 = 2 and
    // second 125%60 = 5, so "10:02:05".
    char text[32];
    std::snprintf(text, sizeof text, "2026-05-01 10:%02d:%02d", second / 60, second % 60);
    return text;
}

// Two spaces separate the stamp from the body in every row the helpers build.
std::string line(int second, const std::string& body) { return at(second) + "  " + body + "\n"; }

// Builds a Python-style dictionary with single-quoted keys; the default extra of snr 5.0 and rssi
// -90 is why most expected rows read "SNR 5.0/5.0/5.0 RSSI -90/-90/-90". Callers replace extra to
// change the signal, drop a key or add msg_hash.
std::string raw(int second, const std::string& message, const std::string& path = "", int hops = 0,
                const std::string& extra = "'snr': 5.0, 'rssi': -90") {
    return line(second, "[RX-RAW] {" + extra + ", 'path': '" + path + "', 'path_len': " +
                            std::to_string(hops) + ", 'message': '" + message + "'}");
}

// Builds a send on channel 1 with the text in single quotes.
std::string sent(int second, const std::string& message) {
    return line(second, "[TX] channel=1 | msg='" + message + "'");
}

// getline splits on '\n', so a final newline adds no empty row, while the report's blank lines
// come back as empty strings.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string row; std::getline(in, row);) out.push_back(row);
    return out;
}

// Needs an exact whole-row match, so leading spaces and column padding must agree.
bool has_line(const std::string& report, const std::string& wanted) {
    const auto rows = lines_of(report);
    return std::find(rows.begin(), rows.end(), wanted) != rows.end();
}

// The `count` lines from `first` lines below `heading`, "<missing>" past the end.
std::vector<std::string> lines_after(const std::string& report, const std::string& heading,
                                     std::size_t first, std::size_t count) {
    const auto rows = lines_of(report);
    // If the heading is absent, at equals rows.size(), and every requested row then comes back as
    // "<missing>" instead of reading past the end.
    const auto at = std::find(rows.begin(), rows.end(), heading) - rows.begin();
    std::vector<std::string> found;
    // With the heading at index 4, first=1 and count=2 read rows 5 and 6.
    for (std::size_t i = first; i < first + count; ++i) {
        const auto row = static_cast<std::size_t>(at) + i;
        found.push_back(at < std::ssize(rows) && row < rows.size() ? rows[row] : "<missing>");
    }
    return found;
}

std::string line_after(const std::string& report, const std::string& heading,
                       std::size_t offset = 1) {
    // Offset 1 is the row right under the heading.
    return lines_after(report, heading, offset, 1).front();
}

// Stamps are local time; this sets the zone for one test and puts the old one back.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        // _saved stays empty when TZ was unset, so the destructor can tell "restore" from
        // "remove".
        if (const char* old = std::getenv("TZ")) _saved = old;
        setenv("TZ", zone, 1);
        // tzset makes the later local-time conversions use the new TZ value.
        tzset();
    }
    // Puts TZ back even when an assertion fails, so later tests see the zone they started with.
    ~ZoneForTest() {
        if (_saved) {
            setenv("TZ", _saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> _saved;
};

}  // namespace

TEST(CoverageReport, EmptyLogGivesTheFixedText) {
    // The empty-log report has no Source or Captured rows and no final newline, and it is compared
    // whole, so any change to its wording must be made here too.
    const std::string expected =
        "MESH COVERAGE REPORT\n"
        "\n"
        "RECEIVED PACKETS: 0  (physical receptions, incl. duplicates)\n"
        "  (Nothing received yet - another node must transmit on the\n"
        "   same channel for any RX/coverage data to appear.)\n"
        "OTHER TRAFFIC ON THIS CHANNEL: 0 packet(s)\n"
        "  (none - everything heard was Halvick's.)\n"
        "\n"
        "ADVERTS / PATH EVENTS: 0\n"
        "  (none - press Advertise on each repeater during a capture to\n"
        "   see whether adverts + SNR surface here.)\n"
        "\n"
        "COVERAGE (TX echo check):\n"
        "  Sends: 0   Echoed back (relayed): 0   No echo: 0\n"
        "  (A send that never comes back = no repeater/peer heard it there.\n"
        "   On a site walk, unechoed bursts mark weak-coverage spots.)";
    EXPECT_EQ(build_coverage_report(""), expected);
}

// rows[1] echoes the second argument, and rows[2] spans the first to the last stamp and counts
// "routing log started" rows.
TEST(CoverageReport, CountsSessionsAndShowsSourceAndSpan) {
    const std::string start = "=== routing log started  channel=1 name='Race' ===";
    struct Case {
        std::string log;
        std::string captured;
    };
    // A log with no start row shows 0 sessions, and a single row makes the start and end equal.
    const Case cases[] = {
        {line(0, start) + line(5, "[EVT OK] {}"),
         "Captured: 2026-05-01 10:00:00  ->  2026-05-01 10:00:05   (1 session)"},
        {line(0, start) + line(9, start),
         "Captured: 2026-05-01 10:00:00  ->  2026-05-01 10:00:09   (2 sessions)"},
        {line(3, "[EVT OK] {}"),
         "Captured: 2026-05-01 10:00:03  ->  2026-05-01 10:00:03   (0 sessions)"},
    };
    for (const Case& c : cases) {
        const auto rows = lines_of(build_coverage_report(c.log, "walk.log"));
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[1], "Source: walk.log");
        EXPECT_EQ(rows[2], c.captured);
    }
}

TEST(CoverageReport, PrefersRawLinesAndFallsBackToSummaries) {
    const std::string summary =
        line(1, "[RX] snr=4.5 rssi=-95 path='a1' path_len=1 | msg='Tent A: v1|A|1|x'");
    // The summary and the first raw row describe one packet, yet the count is 2, not 3: once raw
    // rows exist, summaries are not counted.
    const std::string both =
        summary + raw(1, "Tent A: v1|A|1|x", "a1", 1) + raw(2, "Tent A: v1|A|2|x");
    EXPECT_TRUE(has_line(build_coverage_report(both),
                         "RECEIVED PACKETS: 2  (physical receptions, incl. duplicates)"));

    // With no raw rows, each summary counts, so the same summary twice gives 2 packets via a1. The
    // three SNR and RSSI figures read as min/avg/max, all 4.5 and -95 here.
    const std::string only_summaries = summary + summary;
    const std::string report = build_coverage_report(only_summaries);
    EXPECT_TRUE(has_line(report, "RECEIVED PACKETS: 2  (physical receptions, incl. duplicates)"));
    EXPECT_TRUE(
        has_line(report, "  via a1 (1 hop)       pkts=2    SNR 4.5/4.5/4.5 RSSI -95/-95/-95"));
}

TEST(CoverageReport, BucketsHopsAndGroupsPaths) {
    // The four rows are path '' with 0 hops, b7 with 1, b7c2d9 with 3, and '' with path_len 2.
    const std::string log = raw(1, "X: v1|A|1", "", 0) + raw(2, "X: v1|A|2", "b7", 1) +
                            raw(3, "X: v1|A|3", "b7c2d9", 3) + raw(4, "X: v1|A|4", "", 2);
    const std::string report = build_coverage_report(log);
    EXPECT_TRUE(has_line(report, "  Direct (0 hops):     1"));
    EXPECT_TRUE(has_line(report, "  Via 1 repeater hop:  1"));
    // The buckets follow path_len, so the empty path with path_len 2 lands in 2+ along with the
    // 3-hop row.
    EXPECT_TRUE(has_line(report, "  Via 2+ hops:         2"));
    // Ordered by hop count, then path; an empty path is direct whatever the count says.
    EXPECT_EQ(lines_after(report, "BY PATH (repeater hash):", 1, 4),
              (std::vector<std::string>{
                  "  direct (0 hop)       pkts=1    SNR 5.0/5.0/5.0 RSSI -90/-90/-90",
                  "  via b7 (1 hop)       pkts=1    SNR 5.0/5.0/5.0 RSSI -90/-90/-90",
                  "  direct (0 hop)       pkts=1    SNR 5.0/5.0/5.0 RSSI -90/-90/-90",
                  "  via b7c2d9 (3 hops)  pkts=1    SNR 5.0/5.0/5.0 RSSI -90/-90/-90",
              }));
}

TEST(CoverageReport, SignalRangeAndWeakestReception) {
    // Weakest picks the lowest SNR; two rows tie at -3.5, and the expected row is the earlier one,
    // at second 2 via c3.
    const std::string log = raw(1, "X: v1|A|1", "", 0, "'snr': 7.25, 'rssi': -80") +
                            raw(2, "X: v1|A|2", "c3", 1, "'snr': -3.5, 'rssi': -97") +
                            raw(3, "X: v1|A|3", "", 0, "'snr': -3.5, 'rssi': -99") +
                            raw(4, "X: v1|A|4", "", 0, "'snr': -, 'rssi': -91");
    const std::string report = build_coverage_report(log);
    // The SNR average is (7.25 - 3.5 - 3.5) / 3 ≈ 0.08, printed 0.1, and the 7.25 maximum prints
    // as 7.2.
    EXPECT_EQ(line_after(report, "SIGNAL:", 1), "  SNR  -3.5 to 7.2 dB  (avg 0.1)");
    // The RSSI average is (-80 - 97 - 99 - 91) / 4 = -91.75, printed -92.
    EXPECT_EQ(line_after(report, "SIGNAL:", 2), "  RSSI -99 to -80 dBm (avg -92)");
    EXPECT_EQ(line_after(report, "SIGNAL:", 3),
              "  Weakest: SNR -3.5 dB, RSSI -97.0 dBm at 2026-05-01 10:00:02 via c3");
}

TEST(CoverageReport, PerTentReachWithSilentTentsAndBothPaths) {
    // One packet of B heard directly and via a repeater; one of C twice via repeaters.
    const std::string log =
        raw(1, "Tent B: v1|B|1|x", "", 0, "'snr': 6.0, 'rssi': -85, 'msg_hash': 11") +
        raw(1, "Tent B: v1|B|1|x", "a1", 1, "'snr': 2.0, 'rssi': -95, 'msg_hash': 11") +
        raw(2, "Tent C: hb1|C|4|00", "a1", 1, "'snr': 1.0, 'msg_hash': 12") +
        raw(2, "Tent C: hb1|C|4|00", "f9", 1, "'snr': 3.0, 'msg_hash': 12") + sent(0, "v1|A|9|y");
    const std::string report =
        build_coverage_report(log, "", std::vector<std::string>{" D ", "A", "", "B"});
    EXPECT_TRUE(has_line(report, "  This node = station 'A'."));
    const std::string heading = "PER-TENT COVERAGE (how each tent's messages reach you):";
    const std::vector<std::string> expected = {
        "  This node = station 'A'.",
        "",
        "  From B - 1 message(s):",
        "     Direct only:          0",
        "     Repeater only [a1]:   0",
        "     Both paths:           1",
        "        via direct:  SNR 6.0/6.0/6.0  RSSI -85/-85/-85",
        "        via repeater: SNR 2.0/2.0/2.0  RSSI -95/-95/-95",
        "",
        "  From C - 1 message(s):",
        "     Direct only:          0",
        "     Repeater only [a1/f9]:  1  SNR 1.0/2.0/3.0",
        "     Both paths:           0",
        "",
        "  From D:  SILENT - expected but not heard (gap)",
        "",
        "OTHER TRAFFIC ON THIS CHANNEL: 0 packet(s)",
    };
    // The block ends where OTHER TRAFFIC starts, so any extra row inside it fails the comparison.
    EXPECT_EQ(lines_after(report, heading, 1, expected.size()), expected);
}

TEST(CoverageReport, InfersThisStationAndSplitsOwnEchoes) {
    // Two of the three sends name A, and the report takes A as this station. The Tent A reception
    // is an own echo, Tent B is a peer and Bob is other traffic.
    const std::string log = sent(0, "v1|A|1|x") + sent(1, "v1|B|1|x") + sent(2, "v1|A|2|x") +
                            raw(3, "Tent A: v1|A|1|x", "a1", 1) +
                            raw(4, "Tent B: v1|B|1|x", "a1", 1) + raw(5, "Bob: hello there", "", 0);
    const std::string report = build_coverage_report(log);
    EXPECT_TRUE(has_line(report, "  = your own echoes 1 + peer receptions 1 + other traffic 1"));
    EXPECT_TRUE(has_line(report,
                         "  This node = station 'A'.  Your own sends echoed back: 1 reception(s), "
                         "1 unique (all via repeater)."));
    // Only one of the three sends is expected to count as echoed, although the B text also comes
    // back.
    EXPECT_TRUE(has_line(report, "  Sends: 3   Echoed back (relayed): 1   No echo: 2"));

    // No sends and no station argument, so the split row is not printed.
    const std::string unknown = build_coverage_report(raw(3, "Tent A: v1|A|1|x"));
    EXPECT_TRUE(has_line(unknown, "  (Own station unknown - can't separate your own echoes.)"));
    EXPECT_FALSE(has_line(unknown, "  = your own echoes 0 + peer receptions 1"));
}

TEST(CoverageReport, OtherTrafficByDevice) {
    const std::string long_name(41, 'n');
    // Rows are grouped by the text before ':'. A 41-character name is listed as unnamed, and a
    // reception with no snr key has no SNR column.
    const std::string log = raw(1, "Bob: hi") + raw(2, "Ann: a", "", 0, "'snr': 1.0") +
                            raw(3, "Bob: again") + raw(4, long_name + ": x", "", 0, "'rssi': -1");
    const std::string report = build_coverage_report(log);
    // Offset 3 skips the rows between the heading and the per-device list.
    EXPECT_EQ(lines_after(report, "OTHER TRAFFIC ON THIS CHANNEL: 4 packet(s)", 3, 3),
              (std::vector<std::string>{
                  "    Bob                      2 packet(s)   SNR 5.0/5.0/5.0",
                  "    Ann                      1 packet(s)   SNR 1.0/1.0/1.0",
                  "    (unnamed device)         1 packet(s)",
              }));
}

TEST(CoverageReport, EchoWindowAndOnePairingPerReception) {
    struct Case {
        const char* name;
        std::string log;
        std::string summary;
    };
    const std::string echo = "Tent A: v1|A|1|x";
    // A reception pairs with a send from 1 s before it up to 120 s after it; 121 s after or 2 s
    // before leaves the send unechoed. Each reception pairs with one send at most, so two equal
    // sends and one echo give 1 and 1.
    const Case cases[] = {
        {"120 s after", sent(0, "v1|A|1|x") + raw(120, echo),
         "  Sends: 1   Echoed back (relayed): 1   No echo: 0"},
        {"121 s after", sent(0, "v1|A|1|x") + raw(121, echo),
         "  Sends: 1   Echoed back (relayed): 0   No echo: 1"},
        {"1 s before", sent(10, "v1|A|1|x") + raw(9, echo),
         "  Sends: 1   Echoed back (relayed): 1   No echo: 0"},
        {"2 s before", sent(10, "v1|A|1|x") + raw(8, echo),
         "  Sends: 1   Echoed back (relayed): 0   No echo: 1"},
        {"two sends, one echo", sent(0, "v1|A|1|x") + sent(5, "v1|A|1|x") + raw(20, echo),
         "  Sends: 2   Echoed back (relayed): 1   No echo: 1"},
        {"apostrophe message in double quotes",
         line(0, "[TX] channel=1 | msg=\"chat1|A|it's\"") +
             line(2, "[RX-RAW] {'snr': 1.0, 'message': \"A: chat1|A|it's\"}"),
         "  Sends: 1   Echoed back (relayed): 1   No echo: 0"},
    };
    for (const Case& c : cases) {
        // The fourth argument names the station outright instead of inferring it.
        EXPECT_TRUE(has_line(build_coverage_report(c.log, "", std::nullopt, "A"), c.summary))
            << c.name;
    }
}

TEST(CoverageReport, EchoWindowCountsRealSecondsAcrossAClockChange) {
    // Without zone data the local stamps cannot be turned into real seconds, so the test is
    // skipped.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        GTEST_SKIP() << "no zone data for Europe/Berlin";
    }
    const ZoneForTest berlin("Europe/Berlin");
    // Clocks went from 02:00 to 03:00 on 2026-03-29: 01:59:30 to 03:00:10 is 40 s, while
    // 01:58:00 to 03:00:01 is 121 s.
    const auto at = [](const char* stamp, const std::string& body) {
        return std::string(stamp) + "  " + body + "\n";
    };
    const std::string log = at("2026-03-29 01:58:00", "[TX] channel=1 | msg='v1|A|1|x'") +
                            at("2026-03-29 01:59:30", "[TX] channel=1 | msg='v1|A|2|x'") +
                            at("2026-03-29 03:00:01", "[RX-RAW] {'message': 'Tent A: v1|A|1|x'}") +
                            at("2026-03-29 03:00:10", "[RX-RAW] {'message': 'Tent A: v1|A|2|x'}");
    const std::string report = build_coverage_report(log, "", std::nullopt, "A");
    // Across the hour the clocks skip, the 40 s pair falls inside the window, while the 121 s pair
    // is just past it, though wall clocks show about an hour for both.
    EXPECT_TRUE(has_line(report, "  Sends: 2   Echoed back (relayed): 1   No echo: 1")) << report;
    // The unpaired send shows up in the no-echo list under its own stamp.
    EXPECT_TRUE(has_line(report, "    2026-03-29 01:58:00  v1|A|1|x")) << report;
}

TEST(CoverageReport, LongSendsAndCutEchoesStillPair) {
    const std::string text = "v1|A|7|" + std::string(100, 'z');
    // The send row holds the 7-character prefix, 73 of the 100 'z', then "...".
    const std::string send_line = "v1|A|7|" + std::string(73, 'z') + "...";
    // The raw echo holds the whole text; the summary-only log holds only its head.
    const std::string with_raw = sent(0, send_line) + raw(3, "Tent A: " + text);
    const std::string summary_only =
        sent(0, send_line) + line(3, "[RX] snr=1.0 | msg='Tent A: " + text.substr(0, 40) + "...'");
    for (const std::string& log : {with_raw, summary_only}) {
        EXPECT_TRUE(has_line(build_coverage_report(log, "", std::nullopt, "A"),
                             "  Sends: 1   Echoed back (relayed): 1   No echo: 0"));
    }
    // A different long text with the same head length does not pair.
    const std::string other =
        sent(0, send_line) + raw(3, "Tent A: v1|A|8|" + std::string(100, 'z'));
    EXPECT_TRUE(has_line(build_coverage_report(other, "", std::nullopt, "A"),
                         "  Sends: 1   Echoed back (relayed): 0   No echo: 1"));
}

TEST(CoverageReport, ListsAreCapped) {
    std::string log;
    // Each [EVT ADVERT] row counts as an advert or path event.
    for (int i = 0; i < 21; ++i) log += line(i, "[EVT ADVERT] {'n': " + std::to_string(i) + "}");
    for (int i = 0; i < 26; ++i) log += sent(i, "v1|A|" + std::to_string(i) + "|x");
    const std::string report = build_coverage_report(log);
    // The list shows 20 rows; offset 20 is the twentieth, the event from second 19.
    EXPECT_EQ(line_after(report, "ADVERTS / PATH EVENTS: 21", 20),
              "  2026-05-01 10:00:19  [EVT ADVERT] {'n': 19}");
    // The 21st event is folded into a count row.
    EXPECT_EQ(line_after(report, "ADVERTS / PATH EVENTS: 21", 21), "  ... (1 more)");
    const std::string heading = "  Sends with no echo (possible out-of-range moments):";
    // No send is echoed, so all 26 are unpaired; 25 are listed and the last is folded.
    EXPECT_EQ(line_after(report, heading, 25), "    2026-05-01 10:00:24  v1|A|24|x");
    EXPECT_EQ(line_after(report, heading, 26), "    ... (1 more)");
}

TEST(CoverageReport, AcceptsMalformedLinesWithoutTimestamps) {
    // The log mixes CRLF, a bare CR, a row with no stamp, a bad date and a cut "[EVT" at the end;
    // all four rows still count.
    const std::string log =
        "garbage\r\nno time stamp here!  [RX-RAW] {'snr': 1.2.3, 'rssi': --5, 'path_len': "
        "99999999999999999999999}\r"
        "2026-xx-01 10:00:00  [TX] channel=1 | msg='v1|A|1'\n\n[EVT";
    const std::string report = build_coverage_report(log, "", std::nullopt, "A");
    EXPECT_TRUE(has_line(report, "RECEIVED PACKETS: 1  (physical receptions, incl. duplicates)"));
    // The oversized path_len is expected in the 2+ bucket rather than rejected.
    EXPECT_TRUE(has_line(report, "  Via 2+ hops:         1"));
    EXPECT_TRUE(has_line(report, "ADVERTS / PATH EVENTS: 1"));
    EXPECT_TRUE(has_line(report, "  Sends: 1   Echoed back (relayed): 0   No echo: 1"));
    // The broken snr "1.2.3" and rssi "--5" leave no valid signal values, so no SIGNAL section is
    // printed.
    EXPECT_FALSE(has_line(report, "SIGNAL:"));
}
