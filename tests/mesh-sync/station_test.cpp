// The real mesh-sync program as stations and a gateway: on a shared bus file, on UDP to the
// loopback broadcast 127.255.255.255 (nothing leaves the machine), through the real
// relay-server on 127.0.0.1, and on a MeshChat-like server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../transports/meshchat_test_server.h"
#include "free_port.h"
#include "listening_process.h"
#include "station_process.h"
#include "sync/heartbeat_chat.h"
#include "sync/record_line.h"
#include "transports/cell_transport.h"

using namespace station_test;
using mesh_sync::make_chat;
using mesh_sync::make_heartbeat;
using mesh_sync::RecordKind;
using mesh_sync::serialize_record;
using test_support::RelayServerProcess;

namespace {

constexpr const char* LOOPBACK_BROADCAST = "127.255.255.255";

using test_support::free_udp_port;

}  // namespace

TEST(Stations, TwoOnOneBusFileConverge) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    Station a(with(station_args("A", dir), {"--bus", bus}));
    Station b(with(station_args("B", dir), {"--bus", bus}));
    check_in_on_both_sides_and_converge(a, b, 10);

    // The operator sees whom the check-in was for, roster columns and all.
    a.type("103");
    EXPECT_TRUE(eventually([&] {
        for (const auto& line : a.lines()) {
            if (line.starts_with("-> 103\tTent A\t") && line.ends_with("(Name: Ωmar)")) return true;
        }
        return false;
    }));
    a.type("quit");
    EXPECT_EQ(a.exit_status(), 0);
}

TEST(Stations, TwoOnUdpConverge) {
    ScratchDir dir;
    const std::string port = std::to_string(free_udp_port());
    const std::vector<std::string> udp{"--udp", port, "--broadcast", LOOPBACK_BROADCAST};
    Station a(with(station_args("A", dir), udp));
    Station b(with(station_args("B", dir), udp));
    check_in_on_both_sides_and_converge(a, b, 10);

    // A chat line reaches the other side.
    a.type("chat water at tent A");
    EXPECT_TRUE(b.printed_starting("chat from A at ", 10.0, ": water at tent A"));
    a.signal(SIGINT);
    EXPECT_EQ(a.exit_status(), 0) << "Ctrl-C ends a station normally";
}

// Counts the lines on the bus that carry this bib's in time at this tent.
std::size_t copies_on_bus(const std::filesystem::path& bus, const std::string& bib,
                          const std::string& tent) {
    const std::string text = read_file(bus);
    const std::string needle = "|" + bib + "|i|" + tent + "|";
    std::size_t copies = 0;
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; ++at) ++copies;
    return copies;
}

TEST(Stations, DifferingHeartbeatsStartOneResend) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    Station a(with(station_args("A", dir), {"--bus", bus}));
    a.type("101");
    a.type("102");
    a.dump();  // both edits are on the bus once dump answers
    // B starts after A's check-ins went by, so it has none of them: only a resend fills it.
    Station b(with(station_args("B", dir), {"--bus", bus}));
    for (int i = 0; i < 3; ++i) b.type("heartbeat");
    EXPECT_TRUE(a.printed("heartbeat from B differs: 0 bibs there, 2 here"));
    EXPECT_TRUE(b.printed_starting("<- 101 in at Tent A "));
    EXPECT_TRUE(b.printed_starting("<- 102 in at Tent A "));
    EXPECT_TRUE(eventually([&] { return a.dump() == b.dump(); }));
    // Four differing heartbeats (B's first and the three typed) made one resend: bib 101
    // went out twice in all, its check-in and one copy.
    a.dump();
    EXPECT_EQ(copies_on_bus(bus, "101", "Tent A"), 2u) << read_file(bus);
}

TEST(Stations, OnlyAStuckPeerStartsAResendAndEachStationSendsItsOwnCheckIns) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    Station a(with(station_args("A", dir), {"--bus", bus}));
    Station c(with(station_args("C", dir), {"--bus", bus}));
    c.type("103");
    EXPECT_TRUE(a.printed_starting("<- 103 in at Tent C "));
    a.type("101");
    EXPECT_TRUE(c.printed_starting("<- 101 in at Tent A "));

    // B's heartbeat at its start; one typed now as well would already look stuck.
    Station b(with(station_args("B", dir), {"--bus", bus}));
    EXPECT_TRUE(a.printed("heartbeat from B differs: 0 bibs there, 2 here"));
    // B is catching up by itself (its own check-in): no resend yet.
    b.type("102");
    b.type("heartbeat");
    EXPECT_TRUE(a.printed("heartbeat from B differs: 1 bibs there, 3 here"));
    // The same again: B is stuck, and A and C each send what they checked in.
    b.type("heartbeat");
    EXPECT_TRUE(eventually([&] { return a.dump() == b.dump() && c.dump() == b.dump(); }));
    EXPECT_TRUE(a.printed("resending the records of 1 runners"));
    a.dump();
    c.dump();
    EXPECT_EQ(copies_on_bus(bus, "101", "Tent A"), 2u) << read_file(bus);
    EXPECT_EQ(copies_on_bus(bus, "103", "Tent C"), 2u) << read_file(bus);
}

TEST(Stations, ARestartedStationResumesFromItsState) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    const auto a_args =
        with(station_args("A", dir), {"--bus", bus, "--state", (dir / "a.state").string()});
    Station b(with(station_args("B", dir), {"--bus", bus}));
    std::vector<std::string> before;
    {
        Station a(a_args);
        a.type("101");
        a.type("comment 102 dropped out");
        ASSERT_TRUE(b.printed("<- 102 comment: dropped out (from A)"));
        before = a.dump();
        a.kill();
    }
    Station a(a_args);
    EXPECT_EQ(a.dump(), before);
    // Its new edits carry numbers after the old ones, or B would drop them as repeats.
    a.type("103");
    EXPECT_TRUE(b.printed_starting("<- 103 in at Tent A "));
    EXPECT_TRUE(eventually([&] { return a.dump() == b.dump(); }));
}

// A station with a page, started as a service would start it, and its roster named after it.
TEST(Stations, AStationWithAPageOutlivesItsInputAndItsTableLeavesTheRosterAlone) {
    ScratchDir dir;
    write_file(dir / "A.csv", ROSTER);
    const std::vector<std::string> args{
        "--station", "A",          "--roster", (dir / "A.csv").string(),
        "--tent",    "Tent A",     "--bus",    (dir / "bus.log").string(),
        "--web",     "127.0.0.1:0"};
    {
        Station a(args);
        a.type("101");
        ASSERT_TRUE(a.printed_starting("-> 101"));
        a.close_input();
        EXPECT_TRUE(a.printed_starting("standard input closed"));
        EXPECT_FALSE(a.exit_status(std::chrono::seconds(1)))
            << "the page's station ends with its input";
        a.signal(SIGINT);
        EXPECT_EQ(a.exit_status(), 0);
    }
    EXPECT_EQ(read_file(dir / "A.csv"), ROSTER);
    EXPECT_NE(read_file(dir / "A.state.csv").find("101"), std::string::npos);
    Station again(args);
    const auto rows = again.dump();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0].starts_with("101\tTent A\t")) << rows[0];
    again.type("quit");
    EXPECT_EQ(again.exit_status(), 0) << "a station with a page still ends on quit";
}

// A station that lost its state file checks out a runner it checked in before: it no longer
// knows the in time, and its check-out must not erase it anywhere.
TEST(Stations, ACheckOutAfterARestartWithoutStateKeepsTheInTime) {
    ScratchDir dir;
    const std::string port = std::to_string(free_udp_port());
    const std::vector<std::string> udp{"--udp", port, "--broadcast", LOOPBACK_BROADCAST};
    Station b(with(station_args("B", dir), udp));
    {
        Station a(with(station_args("A", dir), udp));
        a.type("101");
        ASSERT_TRUE(b.printed_starting("<- 101 in at Tent A "));
        a.kill();
    }
    const std::string at_tent = "101\tTent A\t";
    const std::string row = b.dump().at(0);
    ASSERT_TRUE(row.starts_with(at_tent)) << row;
    const std::string in_time =
        row.substr(at_tent.size(), row.find('\t', at_tent.size()) - at_tent.size());
    ASSERT_FALSE(in_time.empty());

    Station a(with(station_args("A", dir), udp));
    a.type("out 101");
    ASSERT_TRUE(a.printed_starting("-> " + at_tent + "\t")) << "A knew the in time after all";
    ASSERT_TRUE(b.printed_starting("<- 101 out at Tent A "));
    EXPECT_TRUE(b.dump().at(0).starts_with(at_tent + in_time + "\t")) << "in time erased";
    // A resend at B brings the in time back to A, and both agree.
    b.type("resend");
    EXPECT_TRUE(eventually([&] { return a.dump() == b.dump(); }));
    EXPECT_TRUE(a.dump().at(0).starts_with(at_tent + in_time + "\t"));
}

// The finish checks a runner out who came in at Aid A; a late entrant is on A's roster only.
TEST(Stations, AnOutAtAnotherTentAndALateEntrantAreKeptEverywhere) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    write_file(dir / "short.csv", "Bib,Name\n101,Åsa\n");
    Station a(with(station_args("A", dir), {"--bus", bus}));
    Station b(
        with(station_args("B", dir), {"--bus", bus, "--roster", (dir / "short.csv").string()}));
    a.type("101");
    ASSERT_TRUE(b.printed_starting("<- 101 in at Tent A "));
    b.type("out 101");
    ASSERT_TRUE(a.printed_starting("<- 101 out at Tent B "));
    // One line per tent, oldest first, the same on both stations.
    std::vector<std::string> history;
    ASSERT_TRUE(eventually([&] {
        const auto lines = a.lines();
        a.type("history 101");
        if (!a.printed("end", 10.0, lines.size())) return false;
        const auto all = a.lines();
        history.assign(all.begin() + static_cast<std::ptrdiff_t>(lines.size()), all.end());
        return history.size() >= 3;
    }));
    ASSERT_GE(history.size(), 3u);
    EXPECT_TRUE(history[0].starts_with("101\tTent A\t")) << history[0];
    EXPECT_TRUE(history[0].ends_with("\t\tby A")) << "no out at Tent A: " << history[0];
    EXPECT_TRUE(history[1].starts_with("101\tTent B\t\t")) << history[1];
    EXPECT_TRUE(history[1].ends_with("\tby B")) << history[1];
    EXPECT_EQ(history[2], "end");

    // 104 is not on B's roster: B keeps it and says so, and so do its dump and show.
    a.type("104");
    EXPECT_TRUE(b.printed_starting("<- 104 in at Tent A ", "(from A) (not on the roster)"));
    b.type("show 104");
    EXPECT_TRUE(b.printed_starting("104\tTent A\t"));
    const auto dumped = b.dump(2);
    ASSERT_EQ(dumped.size(), 2u);
    EXPECT_TRUE(dumped[1].starts_with("104\tTent A\t")) << dumped[1];
    EXPECT_TRUE(dumped[1].ends_with("\t(not on the roster)")) << dumped[1];
    // And B records a runner it never heard of rather than turning them away.
    b.type("in 777");
    EXPECT_TRUE(b.printed_starting("-> 777\tTent B\t"));
    EXPECT_TRUE(a.printed_starting("<- 777 in at Tent B ", "(from B) (not on the roster)"));
}

TEST(Stations, ThroughTheRelayAndAGatewayOnABusFile) {
    ScratchDir dir;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    const std::vector<std::string> event{"--relay",     relay.url(), "--agency",
                                         "Test Agency", "--event",   "Ridge Run"};
    const std::string bus = (dir / "bus.log").string();
    Station gateway(with({"--gateway", "--bus", bus}, event), "gateway ");
    Station a(with(station_args("A", dir), event));
    Station b(with(station_args("B", dir), {"--bus", bus}));
    // Batches leave the relay transport up to ten seconds apart and are polled every five.
    check_in_on_both_sides_and_converge(a, b, 60);
    EXPECT_TRUE(eventually([&] {
        for (const auto& line : gateway.lines()) {
            if (line.starts_with("forwarded ")) return true;
        }
        return false;
    }));
    gateway.signal(SIGINT);
    EXPECT_EQ(gateway.exit_status(), 0);
}

TEST(Stations, AnUnreachableRelayIsReportedAndCheckInsGoOn) {
    ScratchDir dir;
    // Nothing listens on port 1 of the loopback address.
    Station a(with(station_args("A", dir),
                   {"--relay", "http://127.0.0.1:1", "--agency", "a", "--event", "e"}));
    a.type("101");
    EXPECT_TRUE(eventually([&] {
        const auto lines = a.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("trouble: ") && line.find("127.0.0.1") != std::string::npos;
        });
    }));
    a.type("show 101");
    EXPECT_TRUE(eventually([&] {
        const auto lines = a.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("101\tTent A\t");
        });
    }));
    a.type("quit");
    EXPECT_EQ(a.exit_status(), 0);
    // The check-in never reached the relay, and the operator is told so.
    EXPECT_TRUE(a.printed_starting("[CELL] not posted before the stop: v2|A|"));
}

TEST(Stations, TwoOnMeshChatConvergeAndAFailingNodeLosesNothing) {
    ScratchDir dir;
    meshchat_test::MeshChatTestServer node;
    const std::vector<std::string> meshchat{"--meshchat", node.url()};
    Station a(with(station_args("A", dir), meshchat));
    Station b(with(station_args("B", dir), meshchat));
    // Lines leave in batches ten seconds apart and are polled every five.
    check_in_on_both_sides_and_converge(a, b, 60);

    // The node is rebooting: it refuses posts and answers reads with a page. The station says
    // so, goes on, and the check-in made meanwhile reaches the other station once the node is
    // back. (A good read alone clears the trouble, so both fail here.)
    node.fail_posts = true;
    node.broken_reads = true;
    a.type("103");
    EXPECT_TRUE(a.printed_starting("trouble: ", 30));
    a.type("show 103");
    EXPECT_TRUE(a.printed_starting("103\tTent A\t"));
    const std::size_t before_recovery = a.lines().size();
    node.fail_posts = false;
    node.broken_reads = false;
    EXPECT_TRUE(a.printed("transport working again", 30, before_recovery));
    EXPECT_TRUE(b.printed_starting("<- 103 in at Tent A ", 30));
    a.type("quit");
    EXPECT_EQ(a.exit_status(), 0);
}

TEST(Stations, BadCommandsAreAnsweredAndTheStationGoesOn) {
    ScratchDir dir;
    Station a(with(station_args("A", dir), {"--bus", (dir / "bus.log").string()}));
    for (const char* line : {"checkin 101", "show 999", "out", "dump please", ""}) a.type(line);
    a.type("show 101");
    ASSERT_TRUE(a.printed("101\t\t\t\t"));
    const auto lines = a.lines();
    for (const char* error : {"error: unknown command 'checkin' (type help for the commands)",
                              "error: bib 999 is not known here", "error: out needs a bib",
                              "error: dump takes nothing after it"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), error), lines.end()) << error;
    }
    a.type("quit");
    EXPECT_EQ(a.exit_status(), 0);
}

TEST(Stations, BadRostersArgumentsAndTransportsAreRefusedAtStart) {
    ScratchDir dir;
    write_file(dir / "bad.csv", "Bib,Name\r\n101,Ann\r\n102,\"Bo\r\n103,Cy\r\n");
    write_file(dir / "good.csv", ROSTER);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const std::string bad = (dir / "bad.csv").string();
    const std::string good = (dir / "good.csv").string();
    const std::vector<Case> cases{
        {{"--station", "A", "--roster", bad, "--bus", (dir / "bus").string()},
         1,
         "mesh-sync: roster " + bad + ", line 3: a quoted field that never ends"},
        {{"--station", "A", "--roster", (dir / "none.csv").string(), "--bus", "x"},
         1,
         "mesh-sync: cannot read the roster " + (dir / "none.csv").string()},
        {{"--station", "A", "--roster", good, "--bus", (dir / "no/such/dir/bus").string()},
         1,
         "mesh-sync: the transport did not start: "},
        {{"--station", "A", "--roster", good, "--state", (dir / "no/such/dir/a.state").string(),
          "--bus", (dir / "bus").string()},
         1,
         "mesh-sync: cannot use the state file: "},
        {{"--station", "A", "--roster", good, "--udp", "4000", "--broadcast", "no.such.host"},
         1,
         "mesh-sync: the transport did not start: "},
        {{"--station", "A", "--roster", good}, 2, "mesh-sync: a station needs a transport"},
        {{"--station", "A", "--roster", good, "--bus", "x", "--udp", "4000"},
         2,
         "mesh-sync: give one transport only"},
        {{"--station", "A", "--roster", good, "--relay", "http://127.0.0.1:1"},
         2,
         "mesh-sync: the relay needs --relay URL, --agency NAME and --event NAME"},
        {{"--gateway", "--relay", "http://127.0.0.1:1", "--agency", "a", "--event", "e"},
         2,
         "mesh-sync: a gateway needs its mesh side"},
    };
    for (const Case& c : cases) {
        ChildProcess run(tool_command(c.args));
        EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(20)), c.status) << c.first_line;
        // Output may still be on its way when the exit is seen.
        EXPECT_TRUE(eventually([&] { return !run.lines().empty(); })) << c.first_line;
        const auto lines = run.lines();
        ASSERT_FALSE(lines.empty()) << c.first_line;
        EXPECT_TRUE(lines[0].starts_with(c.first_line)) << lines[0];
        // A mistake in the arguments is one line with a hint, not the whole usage.
        if (c.status == 2) {
            EXPECT_EQ(lines.size(), 1u) << lines.back();
            EXPECT_TRUE(lines[0].ends_with("(mesh-sync --help lists the options)")) << lines[0];
        }
    }
}

// Rosters as Excel exports them in much of Europe, and bibs as barcodes and volunteers type
// them: a scanned "0101" for the roster's 101, several runners on one line.
TEST(Stations, AnExcelRosterLeadingZerosAndSeveralBibsOnALine) {
    ScratchDir dir;
    write_file(dir / "excel.csv",
               "Bib;Name;Club\r\n101;\xC5"
               "sa Berg;\"Oslo; Norway\"\r\n"
               "102;Zo\xEB;\r\n103;Ruth;\r\n007;Bond;\r\n0007;Other;\r\n");
    const std::string bus = (dir / "bus.log").string();
    Station a({"--station", "A", "--roster", (dir / "excel.csv").string(), "--bus", bus});
    EXPECT_TRUE(a.printed("roster " + (dir / "excel.csv").string() +
                          ": not UTF-8 (line 2): read as Windows-1252"));
    a.type("0101");
    EXPECT_TRUE(a.printed_starting("-> 101\tA\t", "(Name: Åsa Berg, Club: Oslo; Norway)"));
    a.type("102 103");
    EXPECT_TRUE(a.printed_starting("-> 102\tA\t", "(Name: Zoë)"));
    EXPECT_TRUE(a.printed_starting("-> 103\tA\t", "(Name: Ruth)"));
    // 7 could be either of two runners: refused rather than guessed.
    a.type("7");
    EXPECT_TRUE(a.printed("error: bib 7 could be 007 or 0007: type it as the roster has it"));
    const auto rows = a.dump(5);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[3].starts_with("007\t\t")) << rows[3];
    EXPECT_TRUE(rows[4].starts_with("0007\t\t")) << rows[4];
    EXPECT_EQ(rows.size(), 5u) << "no late entrant 7 or 0101";
}

// What the volunteer typed is answered: a comment cut to fit, a bare comment, the commands that
// send something.
TEST(Stations, FeedbackSaysWhatHappened) {
    ScratchDir dir;
    const std::string bus = (dir / "bus.log").string();
    Station a(with(station_args("A", dir), {"--bus", bus}));
    Station b(with(station_args("B", dir), {"--bus", bus}));
    a.type("comment 101 Blister");
    ASSERT_TRUE(b.printed("<- 101 comment: Blister (from A)"));
    a.type("comment 101");
    EXPECT_TRUE(a.printed("error: comment 101 needs a text (comment 101 - clears it)"));
    a.type("comment 101 -");
    EXPECT_TRUE(b.printed("<- 101 comment cleared (from A)"));
    a.type("101 102");
    ASSERT_TRUE(b.printed_starting("<- 102 in at Tent A "));
    a.type("heartbeat");
    EXPECT_TRUE(a.printed("heartbeat sent: 2 bibs, checksum d39f1f51"));
    a.type("resend");
    EXPECT_TRUE(a.printed("resending the records of 2 runners"));
    EXPECT_TRUE(a.printed("resend done: 2 of 2 runners sent"));
    a.type("help");
    EXPECT_TRUE(a.printed_starting("commands: BIB [BIB ...] (in)"));
}

// The relay hands a restarted station the whole event again: a chat shown before the restart
// is not shown again as new.
TEST(Stations, ARestartedRelayStationDoesNotShowOldChatsAgain) {
    ScratchDir dir;
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    const std::vector<std::string> event{"--relay", relay.url(), "--agency", "a", "--event", "e"};
    const auto b_args =
        with(with(station_args("B", dir), event), {"--state", (dir / "b.state").string()});
    Station a(with(station_args("A", dir), event));
    {
        Station b(b_args);
        a.type("chat out of cups, send 200");
        ASSERT_TRUE(b.printed_starting("chat from A at ", 60, ": out of cups, send 200"));
        b.type("quit");
        ASSERT_EQ(b.exit_status(), 0);
    }
    Station b(b_args);
    a.type("chat cups arrived");
    ASSERT_TRUE(b.printed_starting("chat from A at ", 60, ": cups arrived"));
    const auto lines = b.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("send 200"); }),
              0)
        << "shown again after the restart";
}

// A gateway that starts again does not push the relay's old lines back onto its mesh; what
// was written in the last minutes still crosses.
TEST(Stations, AGatewayLeavesTheRelaysOldBacklogOffItsMesh) {
    ScratchDir dir;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    const std::vector<std::string> event{"--relay", relay.url(), "--agency", "a", "--event", "e"};
    const std::int64_t now = std::time(nullptr);
    const auto record = [](std::int64_t seq, const std::string& bib, std::int64_t ts) {
        return serialize_record(
            {"Old", seq, bib, {RecordKind::times, "Tent Old"}, {"08:00:00", "", {ts, "Old"}}});
    };
    {
        mesh_sync::CellTransport poster(
            {.agency = "a", .event = "e", .station = "Old", .url = relay.url()});
        poster.start();
        poster.send(record(1, "101", now - 3 * 3600));
        poster.send(record(2, "102", now - 2 * 3600));
        poster.send(make_heartbeat("Old", {}));
        poster.send(make_chat("Old", "ALL", "from this morning",
                              "Old-" + std::to_string((now - 3600) * 1000)));
        poster.send(record(3, "103", now - 60));
        poster.stop();
    }
    const std::string bus = (dir / "bus.log").string();
    Station gateway(with({"--gateway", "--bus", bus}, event), "gateway ");
    EXPECT_TRUE(
        gateway.printed("relay backlog read; 4 lines older than 10 minutes left off the mesh", 60));
    const std::string carried = read_file(dir / "bus.log");
    EXPECT_NE(carried.find("|103|"), std::string::npos) << carried;
    for (const char* old : {"|101|", "|102|", "hb1|", "from this morning"}) {
        EXPECT_EQ(carried.find(old), std::string::npos) << old << " in " << carried;
    }
}

// On a relay where every poll brings something new, the gateway still knows when it has read
// the backlog, and from then on passes old check-ins that repair sends again.
TEST(Stations, AGatewayCatchesUpWithABusyRelay) {
    ScratchDir dir;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    mesh_sync::CellTransport busy(
        {.agency = "a", .event = "e", .station = "Busy", .url = relay.url()});
    busy.start();
    std::atomic<bool> quiet{false};
    std::thread chatter([&] {
        while (!quiet) {
            busy.send(make_heartbeat("Busy", {}));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::string bus = (dir / "bus.log").string();
    Station gateway(
        {"--gateway", "--bus", bus, "--relay", relay.url(), "--agency", "a", "--event", "e"},
        "gateway ");
    EXPECT_TRUE(gateway.printed_starting("relay backlog read; ", 30.0));
    quiet = true;
    chatter.join();
    busy.stop();
}

// Two gateways of one event on one machine (or two machines left with one host name) each
// get a name of their own, kept over a restart, and pass each other's lines at once.
TEST(Stations, TwoGatewaysOnOneHostEachGetTheirOwnName) {
    ScratchDir dir;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    const std::vector<std::string> event{"--relay", relay.url(), "--agency", "a", "--event", "e"};
    const std::string bus_a = (dir / "a.log").string();
    const std::string bus_b = (dir / "b.log").string();
    std::string first_name;
    {
        Station gateway(with({"--gateway", "--bus", bus_a}, event), "gateway ");
        const auto lines = gateway.lines();
        ASSERT_FALSE(lines.empty());
        first_name = lines[0].substr(0, lines[0].find(" between"));
        gateway.signal(SIGINT);
        ASSERT_EQ(gateway.exit_status(), 0);
    }
    Station gateway_a(with({"--gateway", "--bus", bus_a}, event), "gateway ");
    Station gateway_b(with({"--gateway", "--bus", bus_b}, event), "gateway ");
    EXPECT_TRUE(gateway_a.printed_starting(first_name + " between")) << "kept over the restart";
    EXPECT_FALSE(gateway_b.printed_starting(first_name + " between", 1.0)) << "not shared";
    Station a(with(station_args("A", dir), {"--bus", bus_a}));
    Station b(with(station_args("B", dir), {"--bus", bus_b}));
    // Lines leave the relay transport up to ten seconds apart and are polled every five: well
    // inside the 30 s heartbeat that would otherwise start a resend.
    a.type("101");
    EXPECT_TRUE(b.printed_starting("<- 101 in at Tent A ", 25));
    a.type("chat out of cups, send 200");
    EXPECT_TRUE(b.printed_starting("chat from A at ", 25.0, ": out of cups, send 200"));

    Station named(
        with({"--gateway", "--bus", (dir / "c.log").string(), "--name", "Finish gw"}, event),
        "gateway ");
    EXPECT_TRUE(named.printed_starting("gateway Finish gw between"));

    // A second gateway given the same name is heard once both have read the relay's backlog.
    Station twin(
        with({"--gateway", "--bus", (dir / "d.log").string(), "--name", "Finish gw"}, event),
        "gateway ");
    ASSERT_TRUE(named.printed_starting("relay backlog read; ", 20.0));
    ASSERT_TRUE(twin.printed_starting("relay backlog read; ", 20.0));
    Station c(with(station_args("C", dir), {"--bus", (dir / "c.log").string()}));
    c.type("104");
    EXPECT_TRUE(
        twin.printed_starting("warning: another station is using the ID Finish gw; ", 30.0));
    EXPECT_FALSE(gateway_a.printed_starting("warning: ", 1.0));
}

// Two stations given one id by mistake: each says so, once, on a bus and on the relay.
TEST(Stations, TwoStationsWithOneIdAreWarnedOnce) {
    ScratchDir dir;
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    const std::vector<std::vector<std::string>> transports{
        {"--bus", (dir / "bus.log").string()},
        {"--relay", relay.url(), "--agency", "a", "--event", "e"}};
    const std::string warning = "warning: another station is using the ID A; ";
    for (const auto& transport : transports) {
        Station first(with(station_args("A", dir), transport));
        Station second(with(station_args("A", dir), transport));
        // A reader may take up its place on the bus or the relay a moment after its station
        // says it is ready, and miss what went before: check in until the twin has heard one.
        bool heard = false;
        for (int bib = 9001; bib < 9010 && !heard; ++bib) {
            first.type(std::to_string(bib));
            heard = second.printed_starting(warning, 4.0);
        }
        first.type("chat anyone?");
        EXPECT_TRUE(heard || second.printed_starting(warning, 20.0))
            << transport[0] << "\n"
            << [&] {
                   std::string all;
                   for (const auto& line : second.lines()) all += line + "\n";
                   return all;
               }();
        second.type("102");
        EXPECT_TRUE(first.printed_starting(warning, 40.0)) << transport[0];
        first.type("103");
        second.type("dump");
        first.type("dump");
        ASSERT_TRUE(first.printed("end", 30.0));
        for (Station* station : {&first, &second}) {
            const auto lines = station->lines();
            EXPECT_EQ(
                std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.starts_with(warning); }),
                1)
                << transport[0];
        }
    }
}
