// mesh-sync --radio and --bridge against fake-radio on a socat serial pty pair.
#include <signal.h>

#include <fstream>
#include <thread>

#include "client_fixture.h"
#include "coverage/coverage_report.h"
#include "scratch_dir.h"

using namespace std::chrono_literals;
using meshcore::testing::FakeRadioProcess;
using test_support::ChildProcess;
using test_support::PtyPair;

namespace {

constexpr auto CONNECT_LIMIT = 60s;  // 40 slot queries on a loaded machine

// The tool as a user runs it in a terminal, ending it with Ctrl-C.
class ToolRun {
public:
    // Prepends MESH_SYNC_BIN to the arguments, so the tool starts as a child process as soon as
    // the ToolRun is built.
    explicit ToolRun(const std::vector<std::string>& args) : _process(command(args)) {}

    // True once wait_for_line reports a line for prefix within limit. Tests pass 0s where an
    // earlier wait has already covered the time.
    bool printed(std::string_view prefix, std::chrono::milliseconds limit = 15s) {
        return _process.wait_for_line(prefix, limit).has_value();
    }

    // Ctrl-C; the exit status, or -1 when the tool did not end.
    int interrupt() {
        _process.send_signal(SIGINT);
        // Waits at most 20s after SIGINT. value_or(-1) turns an empty result from wait_for_exit
        // into -1.
        return exit_status(20s);
    }

    // The position of the first line starting with prefix; -1 when there is none.
    long line_index(std::string_view prefix) {
        // Takes the lines printed so far and returns the index of the first match. Callers wait
        // for each line with printed() first, so the order can be compared.
        const auto lines = _process.lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with(prefix)) return static_cast<long>(i);
        }
        return -1;
    }

    int exit_status(std::chrono::milliseconds limit) {
        return _process.wait_for_exit(limit).value_or(-1);
    }

private:
    static std::vector<std::string> command(const std::vector<std::string>& args) {
        std::vector<std::string> argv{MESH_SYNC_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    ChildProcess _process;
};

class RadioToolsTest : public testing::Test {
protected:
    // The bus file shared by the bridge and the test. The test appends lines as the app would and
    // reads back what the bridge wrote.
    std::string bus_text() { return read_file(_dir / "bus.log"); }

    ScratchDir _dir;
    PtyPair _pty;
    // Members are built in declaration order, so _pty exists before the fake radio is started on
    // its radio end.
    FakeRadioProcess _radio{{"--name", "BASE"}, _pty.radio_end()};
};

// A record line as it travels over the mesh. Tests inject it with the fake radio's say control and
// expect the tool to print it unchanged.
const std::string FROM_MESH = "v1|K1ABC|1|1700000000|101|Tent 1|08:00|||1|";

}  // namespace

TEST_F(RadioToolsTest, RadioTestPingsHearsAndStopsOnCtrlC) {
    ToolRun tool({"--radio", _pty.app_end()});
    ASSERT_TRUE(tool.printed("Connecting to radio on " + _pty.app_end() + " (channel 0) ..."));
    ASSERT_TRUE(tool.printed("Connected. Listening; sending a ping every 5s. Ctrl-C to stop.",
                             CONNECT_LIMIT));
    EXPECT_TRUE(tool.printed("  -> SENT ping #1"));
    // The radio hears its own ping come back through the mesh's repeaters.
    EXPECT_TRUE(tool.printed("  <- RECV: v1|RADIOTEST|1|"));

    // Makes the fake radio deliver the line as if K1ABC had sent it on channel 0.
    _radio.control("say K1ABC 0 " + FROM_MESH);
    EXPECT_TRUE(tool.printed("  <- RECV: " + FROM_MESH));
    // The 15s limit covers the 5s ping interval with room for a loaded machine.
    EXPECT_TRUE(tool.printed("  -> SENT ping #2", 15s));

    // Exit status 0 after Ctrl-C is what separates a clean stop from a crash or a hang (-1).
    EXPECT_EQ(tool.interrupt(), 0);
    EXPECT_TRUE(tool.printed("stopped."));
}

TEST_F(RadioToolsTest, RouteLogCaptureReadsBackAsACoverageReport) {
    const std::string log = (_dir / "route.log").string();
    ToolRun tool({"--radio", _pty.app_end(), "0", "listen", "--route-log", log});
    ASSERT_TRUE(tool.printed("Capturing the routing log to " + log));
    ASSERT_TRUE(tool.printed("Connected. LISTEN-ONLY (no pings). Ctrl-C to stop.", CONNECT_LIMIT));
    _radio.control("say K1ABC 0 " + FROM_MESH);
    EXPECT_TRUE(tool.printed("  <- RECV: " + FROM_MESH));
    // The fake radio's mesh brings each packet twice: straight, then through one repeater.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(tool.interrupt(), 0);

    // "BASE" matches the --name given to the fake radio, so the report can tell its own station
    // from the sender.
    const std::string report =
        mesh_sync::build_coverage_report(read_file(log), "walk", std::nullopt, "BASE");
    // One message heard twice gives two receptions, one direct and one via a repeater. Each line
    // is searched with a newline on both sides, so it must match a whole line.
    for (const char* line : {"RECEIVED PACKETS: 2  (physical receptions, incl. duplicates)",
                             "  Direct (0 hops):     1", "  Via 1 repeater hop:  1",
                             "  From K1ABC - 1 message(s):", "     Both paths:           1"}) {
        EXPECT_NE(report.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    }
    EXPECT_NE(report.find("(1 session)"), std::string::npos) << report;
}

TEST_F(RadioToolsTest, ListenOnlySendsNothing) {
    // "Listen" with a capital here and "listen" in the route-log test both give listen-only mode.
    ToolRun tool({"--radio", _pty.app_end(), "0", "Listen"});
    ASSERT_TRUE(tool.printed("Connecting to radio on " + _pty.app_end() +
                             " (channel 0) [listen-only] ..."));
    ASSERT_TRUE(tool.printed("Connected. LISTEN-ONLY (no pings). Ctrl-C to stop.", CONNECT_LIMIT));
    _radio.control("say K1ABC 0 " + FROM_MESH);
    EXPECT_TRUE(tool.printed("  <- RECV: " + FROM_MESH));
    // Six seconds is longer than the 5s ping interval, so a ping would have been printed if one
    // were sent.
    EXPECT_FALSE(tool.printed("  -> SENT", 6s));
    EXPECT_EQ(tool.interrupt(), 0);
}

TEST_F(RadioToolsTest, ConnectFailureIsReportedWithAFailingStatus) {
    // A path inside the scratch directory that was never created, so opening it fails and the tool
    // must exit with status 1.
    ToolRun tool({"--radio", (_dir / "no-such-port").string()});
    EXPECT_TRUE(tool.printed("CONNECT FAILED: ", CONNECT_LIMIT));
    EXPECT_EQ(tool.exit_status(10s), 1);
}

TEST_F(RadioToolsTest, BridgeCopiesBothWaysAndNeverEchoesItsOwnWrites) {
    // Written before the bridge starts. The check at the end expects this line never to reach the
    // radio.
    std::ofstream(_dir / "bus.log") << "v1|OLD|1|1|101|T|08:00|||1|\n";
    ToolRun tool({"--bridge", _pty.app_end(), "0", (_dir / "bus.log").string()});
    ASSERT_TRUE(tool.printed("Bridge connecting radio on " + _pty.app_end() + " (channel 0)"));
    ASSERT_TRUE(tool.printed("  bus: " + (_dir / "bus.log").string()));
    ASSERT_TRUE(tool.printed(
        "Bridge up. App should use Bridge mode on the same bus.  Ctrl-C to stop.", CONNECT_LIMIT));

    // radio -> bus, and not back to the radio
    _radio.control("say K1ABC 0 " + FROM_MESH);
    EXPECT_TRUE(tool.printed("  radio -> bus: " + FROM_MESH));
    // The bridge appends the radio's line to the bus with a newline after it.
    EXPECT_NE(bus_text().find(FROM_MESH + "\n"), std::string::npos);

    // bus -> radio; the radio's echo of it comes back to the bus once, and stops there
    const std::string from_app = "v1|APP|1|1700000100|102|Brewery|09:00|||1|";
    std::ofstream(_dir / "bus.log", std::ios::app) << from_app << "\n";
    EXPECT_TRUE(tool.printed("  bus -> radio: " + from_app));
    EXPECT_TRUE(tool.printed("  radio -> bus: " + from_app));

    // The 2s wait proves the bridge's own write to the bus is not sent back. The next check uses
    // 0s because that time has already passed.
    EXPECT_FALSE(tool.printed("  bus -> radio: " + FROM_MESH, 2s));
    EXPECT_FALSE(tool.printed("  bus -> radio: v1|OLD|", 0s));
    EXPECT_EQ(tool.interrupt(), 0);
    EXPECT_TRUE(tool.printed("bridge stopped."));
}

// The radio on TCP, so that the test can drop the link as a radio going away would.
class RadioToolsTcpTest : public testing::Test {
protected:
    // The fake radio listens on a TCP port here instead of a pty, so the close control can drop
    // the link.
    std::string where() { return "tcp:127.0.0.1:" + std::to_string(_radio.port); }
    std::string bus_text() { return read_file(_dir / "bus.log"); }

    ScratchDir _dir;
    FakeRadioProcess _radio{{"--name", "BASE"}};
};

TEST_F(RadioToolsTcpTest, LostRadioIsReportedAndReconnectedWithTheWholeStart) {
    ToolRun tool({"--radio", where()});
    ASSERT_TRUE(tool.printed("Connected. Listening; sending a ping every 5s. Ctrl-C to stop.",
                             CONNECT_LIMIT));
    ASSERT_TRUE(tool.printed("  -> SENT ping #1"));
    // Drops the TCP connection from the radio's side.
    _radio.control("close");
    // One line, without MESH_DEBUG, and no "SENT" for pings that never reached a radio.
    EXPECT_TRUE(tool.printed("radio lost (tcp_disconnect)"));
    EXPECT_TRUE(tool.printed("radio: reconnecting in 2 s ..."));
    EXPECT_TRUE(tool.printed("radio back", CONNECT_LIMIT));
    // Pinging resumes after the reconnect, and the next acknowledged ping is numbered 2.
    EXPECT_TRUE(tool.printed("  -> SENT ping #2", 15s));
    _radio.control("say K1ABC 0 " + FROM_MESH);
    EXPECT_TRUE(tool.printed("  <- RECV: " + FROM_MESH));
    EXPECT_EQ(tool.interrupt(), 0);
}

TEST_F(RadioToolsTcpTest, SentIsPrintedOnlyWhenTheRadioAcknowledges) {
    ToolRun tool({"--radio", where()});
    ASSERT_TRUE(tool.printed("Connected. Listening; sending a ping every 5s. Ctrl-C to stop.",
                             CONNECT_LIMIT));
    // The fake radio stops answering, so the tool waits for an acknowledgement that never comes.
    _radio.control("fault mute");
    // The radio never answers: the ping is reported as not sent, never as sent.
    EXPECT_TRUE(tool.printed("  -> NOT SENT ping #1 (no_event_received)", 15s));
    EXPECT_EQ(tool.interrupt(), 0);
}

TEST_F(RadioToolsTcpTest, BridgeKeepsLinesForTheRadioInOrderWhileItIsAway) {
    ToolRun tool({"--bridge", where(), "0", (_dir / "bus.log").string()});
    ASSERT_TRUE(tool.printed(
        "Bridge up. App should use Bridge mode on the same bus.  Ctrl-C to stop.", CONNECT_LIMIT));
    // A radio that answers nothing after the drop: every reconnect fails until it recovers.
    _radio.control("fault mute");
    _radio.control("close");
    ASSERT_TRUE(tool.printed("radio lost (tcp_disconnect)"));
    const std::string first = "v1|APP|1|1700000100|102|Brewery|09:00|||1|";
    const std::string second = "v1|APP|2|1700000200|103|Mill|09:05|||1|";
    std::ofstream(_dir / "bus.log", std::ios::app) << first << "\n" << second << "\n";
    // While the radio is away, lines from the bus must wait rather than be reported as forwarded.
    EXPECT_FALSE(tool.printed("  bus -> radio: ", 3s));
    _radio.control("fault mute=off");
    EXPECT_TRUE(tool.printed("radio back", CONNECT_LIMIT));
    EXPECT_TRUE(tool.printed("  bus -> radio: " + first));
    EXPECT_TRUE(tool.printed("  bus -> radio: " + second));
    // Both lines must go out after the reconnect, in the order they were appended to the bus.
    EXPECT_LT(tool.line_index("radio back"), tool.line_index("  bus -> radio: " + first));
    EXPECT_LT(tool.line_index("  bus -> radio: " + first),
              tool.line_index("  bus -> radio: " + second));
    EXPECT_EQ(tool.interrupt(), 0);
}

TEST(RadioToolsBluetooth, WithoutAnAdapterBothModesSaySoAtOnce) {
    ScratchDir dir;
    // The same check for each mode, one with an empty ble: address and one with a named device.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--radio", "ble:"},
          std::vector<std::string>{"--bridge", "ble:Base Camp", "0", (dir / "bus.log").string()}}) {
        const auto began = std::chrono::steady_clock::now();
        ToolRun tool(args);
        const std::string failed =
            args[0] == "--radio" ? "CONNECT FAILED: " : "BRIDGE CONNECT FAILED: ";
        EXPECT_TRUE(tool.printed(failed +
                                     "No Bluetooth adapter found: connect the radio over USB or "
                                     "WiFi instead",
                                 5s))
            << args[1];
        // The failure must come within 2s of starting the tool, its start-up included, rather than
        // after a scan times out.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s) << "a second, and the tool's start";
        EXPECT_EQ(tool.exit_status(10s), 1);
    }
}

TEST(RadioToolsSerial, AMissingSerialPortIsSaidAtOnce) {
    // A device path the test machine is expected not to have; the error must name it.
    ToolRun tool({"--radio", "/dev/ttyUSB9"});
    EXPECT_TRUE(tool.printed("CONNECT FAILED: No such serial port: /dev/ttyUSB9", 3s));
    EXPECT_EQ(tool.exit_status(10s), 1);
}
