// The routing-log writer: the exact line bodies for every record kind, and the file rules
// (no path, no file; nothing while capture is off; one appended, time-stamped line each).

#include "radio/routing_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "scratch_dir.h"

namespace mesh_sync {
namespace {

using meshcore::Event;
using meshcore::EventKind;
using meshcore::List;
using meshcore::Record;
using meshcore::Value;

// Sets keys in list order; the RX-RAW expectations below depend on that order being kept.
Record record(std::initializer_list<std::pair<const char*, Value>> items) {
    Record out;
    for (const auto& [key, value] : items) out.set(key, value);
    return out;
}

// route_rx_bodies returns two bodies for a record (the RX summary and RX-RAW with every key) and a
// single payload= line for anything else.
TEST(RoutingLog, ReceivedPacketLines) {
    // "K1ABC: " is 7 characters and the x's add 41, so the first 48 characters end just before
    // "é". A cut by bytes would fall elsewhere, because é takes two bytes.
    const std::string long_text = "K1ABC: " + std::string(41, 'x') + "\u00e9tude and more";
    struct Case {
        const char* label;
        Value payload;
        std::vector<std::string> lines;
    };
    // Quoting follows the expectations: single quotes normally, double quotes when the text holds
    // an apostrophe. The RX line keeps known fields in a fixed order and leaves chan_name out.
    // RX-RAW keeps payload order and prints booleans as True and nulls as None.
    const Case cases[] = {
        {"channel text with an apostrophe",
         record({{"snr", 9.5},
                 {"rssi", -58},
                 {"path", ""},
                 {"path_len", 0},
                 {"chan_name", "Public"},
                 {"channel_idx", 0},
                 {"message", "K1ABC: it's 5"}}),
         {"[RX] snr=9.5 rssi=-58 path='' path_len=0 channel_idx=0 | msg=\"K1ABC: it's 5\"",
          "[RX-RAW] {'snr': 9.5, 'rssi': -58, 'path': '', 'path_len': 0, 'chan_name': 'Public', "
          "'channel_idx': 0, 'message': \"K1ABC: it's 5\"}"}},
        {"known fields in their fixed order, raw in payload order",
         record({{"origin", "ab"},
                 {"hops", 2},
                 {"route", List{"a1", "d4"}},
                 {"snr", -3.0},
                 {"message", "W9: x"}}),
         {"[RX] snr=-3.0 hops=2 route=['a1', 'd4'] origin='ab' | msg='W9: x'",
          "[RX-RAW] {'origin': 'ab', 'hops': 2, 'route': ['a1', 'd4'], 'snr': -3.0, "
          "'message': 'W9: x'}"}},
        {"no known fields, no message",
         record({{"raw_hex", "0a"}, {"flag", true}}),
         {"[RX] (no known fields) | msg=None", "[RX-RAW] {'raw_hex': '0a', 'flag': True}"}},
        {"message cut at 48 characters, not bytes",
         record({{"message", long_text}}),
         {"[RX] (no known fields) | msg='K1ABC: " + std::string(41, 'x') + "...'",
          "[RX-RAW] {'message': '" + long_text + "'}"}},
        {"control characters escaped",
         record({{"message", "a\tb\nc\\d"}}),
         {"[RX] (no known fields) | msg='a\\tb\\nc\\\\d'",
          "[RX-RAW] {'message': 'a\\tb\\nc\\\\d'}"}},
        {"a list instead of a record",
         Value(List{1, 2.5, Value()}),
         {"[RX] payload=[1, 2.5, None]"}},
        {"no payload at all", Value(), {"[RX] payload=None"}},
    };
    // Labels each failure with its case, since all cases share one assertion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(route_rx_bodies(c.payload), c.lines);
    }
}

// Channel sends get the same quote choice as received text; for example, "we're" forces double
// quotes.
TEST(RoutingLog, SendStartAndEventLines) {
    EXPECT_EQ(route_tx_body(2, "v1|12|T3|1700000000|IN|||T3|1"),
              "[TX] channel=2 | msg='v1|12|T3|1700000000|IN|||T3|1'");
    EXPECT_EQ(route_tx_body(0, "chat1|T3|we're out"),
              "[TX] channel=0 | msg=\"chat1|T3|we're out\"");
    // The send cut is at 80 characters: 81 z's become 80 plus "...", while exactly 80 stay whole
    // with no ellipsis.
    const std::string long_line(81, 'z');
    EXPECT_EQ(route_tx_body(0, long_line),
              "[TX] channel=0 | msg='" + std::string(80, 'z') + "...'");
    EXPECT_EQ(route_tx_body(0, std::string(80, 'z')),
              "[TX] channel=0 | msg='" + std::string(80, 'z') + "'");

    // The two spaces after "started" are part of the body, and the capture test matches on them.
    EXPECT_EQ(route_start_body(3, "Race Net"),
              "=== routing log started  channel=3 name='Race Net' ===");
    EXPECT_EQ(route_start_body(0, ""), "=== routing log started  channel=0 name='' ===");
    EXPECT_EQ(route_subscribe_failed_body("no client"),
              "route catch-all subscribe failed: no client");

    EXPECT_EQ(route_event_body(Event{EventKind::CHANNEL_INFO,
                                     record({{"channel_idx", 1}, {"channel_name", "CW"}})}),
              "[EVT CHANNEL_INFO] {'channel_idx': 1, 'channel_name': 'CW'}");
    // An empty payload still prints as {}, and the capture test relies on this to count the sends'
    // OK replies.
    EXPECT_EQ(route_event_body(Event{EventKind::OK, {}}), "[EVT OK] {}");
    // nullopt means no event line is produced for this kind.
    EXPECT_EQ(route_event_body(Event{EventKind::RX_LOG_DATA, record({{"snr", 1.0}})}),
              std::nullopt);
}

class RouteLogFile : public ::testing::Test {
protected:
    static std::string read(const std::filesystem::path& path) { return read_file(path); }

    ScratchDir scratch;
    const std::filesystem::path& folder = scratch.path();
};

// Surrounding whitespace is trimmed from the path, capture starts off, and a write while off
// creates no file.
TEST_F(RouteLogFile, WritesOnlyWithAPathAndCaptureOn) {
    const auto path = folder / "route.log";
    RouteLog log("  " + path.string() + "\t");
    EXPECT_EQ(log.path(), path.string());
    EXPECT_FALSE(log.capturing());
    log.write({"[TX] channel=0 | msg='paused'"});
    EXPECT_FALSE(std::filesystem::exists(path));

    log.resume();
    EXPECT_TRUE(log.capturing());
    // Parts of one write are joined by single spaces into one body, as the first expected body
    // shows.
    log.write({"[RX]", "snr=1.0", "| msg='a'"});
    log.write({"[TX] channel=0 | msg='b'"});
    log.pause();
    log.write({"[TX] channel=0 | msg='after pause'"});
    log.resume();
    log.write({"[TX] channel=0 | msg='c'"});

    // Each file line is a date, a time to the second, two spaces, then the body.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");
    std::istringstream lines(read(path));
    std::vector<std::string> bodies;
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        bodies.push_back(match[1]);
    }
    // Only writes made while capturing appear, appended in call order; the write made after pause
    // is gone.
    EXPECT_EQ(bodies,
              (std::vector<std::string>{"[RX] snr=1.0 | msg='a'", "[TX] channel=0 | msg='b'",
                                        "[TX] channel=0 | msg='c'"}));
}

// A path of only whitespace counts as no path, so resume leaves capturing false.
TEST_F(RouteLogFile, NoPathMeansNoFileWhateverTheSwitch) {
    RouteLog log("   ");
    log.resume();
    EXPECT_FALSE(log.capturing());
    log.write({"[TX] channel=0 | msg='x'"});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// When the parent folder is missing, the write neither throws nor creates the folder, and the line
// is lost.
TEST_F(RouteLogFile, AUnwritablePathLosesTheLineQuietly) {
    RouteLog log((folder / "missing-folder" / "route.log").string());
    log.resume();
    EXPECT_NO_THROW(log.write({"[TX] channel=0 | msg='x'"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace mesh_sync
