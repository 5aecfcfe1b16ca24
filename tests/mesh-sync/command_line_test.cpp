/*
 * Checks the mesh-sync command line two ways. parse_command_line and parse_margin are called
 * directly and their results compared field by field. The built tool at MESH_SYNC_BIN is run
 * through the shell to check exit codes and printed text. run_tool folds standard error into the
 * captured output, so each text check covers both streams. The expected codes are 0 for help,
 * selftest and a good report, 1 for a run that fails after parsing, and 2 for a bare call or a
 * mistake.
 */
#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace mesh_sync::tool;

namespace {

// Exit code of the tool, or -1 if the shell could not start or the process did not exit normally.
struct ToolRun {
    int status;
    std::string output;  // standard output and standard error
};

// Runs the installed tool with `args` through the shell; `env` goes in front of it.
ToolRun run_tool(const std::string& args, const std::string& env = "") {
    // The binary path is single-quoted for the shell but args are not, so callers quote their own
    // paths; 2>&1 sends errors into the same pipe.
    const std::string command = env + " '" MESH_SYNC_BIN "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[512];
    // Reads until fread returns 0 and appends exactly the bytes read each time.
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    // pclose returns a wait status; WIFEXITED rules out a process ended by a signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(CommandLine, ModesAndTheirArguments) {
    struct Case {
        std::vector<std::string_view> args;
        Mode mode;
        std::string port;
        int channel;
        bool listen_only;
        std::string bus_path;
    };
    // --radio takes PORT, then an optional CHANNEL (default 0) and a listen word. --bridge needs
    // PORT, CHANNEL and BUSFILE. --sim takes an optional bus file, and --selftest ignores what
    // follows. "LISTEN-only" counts as listen-only, "quiet" does not.
    const std::vector<Case> cases{
        {{}, Mode::usage, "", 0, false, ""},
        {{"--what"}, Mode::usage, "", 0, false, ""},
        {{"--help"}, Mode::help, "", 0, false, ""},
        {{"--selftest", "ignored"}, Mode::selftest, "", 0, false, ""},
        {{"--sim"}, Mode::sim, "", 0, false, ""},
        {{"--sim", "/tmp/bus.log"}, Mode::sim, "", 0, false, "/tmp/bus.log"},
        {{"--radio"}, Mode::usage, "", 0, false, ""},
        {{"--radio", "/dev/ttyUSB0"}, Mode::radio, "/dev/ttyUSB0", 0, false, ""},
        {{"--radio", "COM5", "3"}, Mode::radio, "COM5", 3, false, ""},
        {{"--radio", "COM5", "1", "LISTEN-only"}, Mode::radio, "COM5", 1, true, ""},
        {{"--radio", "COM5", "1", "quiet"}, Mode::radio, "COM5", 1, false, ""},
        {{"--bridge", "COM5", "1"}, Mode::usage, "", 0, false, ""},
        {{"--bridge", "COM5", "2", "bus.log"}, Mode::bridge, "COM5", 2, false, "bus.log"},
    };
    for (const Case& c : cases) {
        const Command command = parse_command_line(c.args);
        // Failures are labelled by the first argument.
        const std::string shown = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(command.mode, c.mode) << shown;
        EXPECT_EQ(command.port, c.port) << shown;
        EXPECT_EQ(command.channel, c.channel) << shown;
        EXPECT_EQ(command.listen_only, c.listen_only) << shown;
        EXPECT_EQ(command.bus_path, c.bus_path) << shown;
        // Only a bare call is a request for the usage; the rest are mistakes, and say so.
        EXPECT_EQ(command.error.empty(), c.mode != Mode::usage || c.args.empty()) << shown;
    }
}

TEST(CommandLine, CoverageAndRouteLogOptions) {
    // --tents splits on commas only: leading spaces stay, and the empty item between two commas is
    // kept.
    const Command full = parse_command_line({"--coverage", "walk.log", "--tents", "A, B,,C",
                                             "--source", "site walk", "--station", "B"});
    EXPECT_EQ(full.mode, Mode::coverage);
    EXPECT_EQ(full.log_path, "walk.log");
    EXPECT_EQ(full.source, "site walk");
    EXPECT_EQ(full.tents, (std::vector<std::string>{"A", " B", "", "C"}));
    EXPECT_EQ(full.station, "B");

    // Options not given stay empty optionals rather than empty strings.
    const Command bare = parse_command_line({"--coverage", "walk.log"});
    EXPECT_EQ(bare.mode, Mode::coverage);
    EXPECT_FALSE(bare.source.has_value());
    EXPECT_FALSE(bare.tents.has_value());

    // Each case is a missing value, an unknown option or a stray positional argument.
    for (const auto& bad :
         std::vector<std::vector<std::string_view>>{{"--coverage"},
                                                    {"--coverage", "a.log", "--colour"},
                                                    {"--coverage", "a.log", "b.log"},
                                                    {"--coverage", "a.log", "--tents"},
                                                    {"--radio", "COM5", "--route-log"}}) {
        const Command command = parse_command_line(bad);
        EXPECT_EQ(command.mode, Mode::usage) << bad.back();
        EXPECT_FALSE(command.error.empty()) << bad.back();
    }

    // Options may sit between positional arguments, so --route-log and its value can come before
    // CHANNEL and the listen word.
    const Command radio =
        parse_command_line({"--radio", "COM5", "--route-log", "r.log", "2", "listen"});
    EXPECT_EQ(radio.mode, Mode::radio);
    EXPECT_EQ(radio.route_log, "r.log");
    EXPECT_EQ(radio.channel, 2);
    EXPECT_TRUE(radio.listen_only);
}

TEST(CommandLine, StationsAndGatewaysOnEveryTransport) {
    // --station selects station mode whatever the transport, and options may come in any order.
    const Command radio = parse_command_line({"--station", "Aid 1", "--roster", "r.csv", "--radio",
                                              "/dev/ttyUSB0", "2", "--state", "s"});
    EXPECT_EQ(radio.mode, Mode::station) << radio.error;
    EXPECT_EQ(radio.station, "Aid 1");
    EXPECT_EQ(radio.tent, "Aid 1") << "the tent defaults to the station id";
    EXPECT_EQ(radio.link, Link::radio);
    EXPECT_EQ(radio.port, "/dev/ttyUSB0");
    EXPECT_EQ(radio.channel, 2);
    EXPECT_EQ(radio.state_path, "s");

    const Command udp = parse_command_line({"--roster", "r.csv", "--udp", "4100", "--broadcast",
                                            "127.255.255.255", "--station", "B", "--tent", "T"});
    EXPECT_EQ(udp.mode, Mode::station) << udp.error;
    EXPECT_EQ(udp.link, Link::udp);
    // The UDP port is kept as text.
    EXPECT_EQ(udp.udp_port, "4100");
    EXPECT_EQ(udp.broadcast, "127.255.255.255");
    EXPECT_EQ(udp.tent, "T");

    const Command relay =
        parse_command_line({"--station", "C", "--roster", "r.csv", "--relay", "https://r.example",
                            "--agency", "Club", "--event", "Run"});
    EXPECT_EQ(relay.link, Link::relay) << relay.error;
    EXPECT_EQ(relay.relay_url, "https://r.example");
    EXPECT_EQ(relay.agency, "Club");
    EXPECT_EQ(relay.event, "Run");

    const Command meshchat =
        parse_command_line({"--station", "D", "--roster", "r.csv", "--meshchat", "http://n/"});
    EXPECT_EQ(meshchat.link, Link::meshchat) << meshchat.error;
    EXPECT_EQ(meshchat.meshchat_url, "http://n/");

    const Command gateway = parse_command_line(
        {"--gateway", "--radio", "COM3", "--relay", "u", "--agency", "a", "--event", "e"});
    EXPECT_EQ(gateway.mode, Mode::gateway) << gateway.error;
    EXPECT_EQ(gateway.link, Link::radio);
    // A gateway radio with no channel after the port gets channel 0.
    EXPECT_EQ(gateway.channel, 0);

    // Each case is refused with an error: a transport with no value, a bad channel, two transports
    // for one station, a blank station id, an unknown option, or a gateway set-up the parser does
    // not accept.
    for (const auto& bad : std::vector<std::vector<std::string_view>>{
             {"--station", "A", "--roster", "r.csv", "--bus"},
             {"--station", "A", "--roster", "r.csv", "--radio", "COM3", "x"},
             {"--station", "A", "--roster", "r.csv", "--bus", "b", "--meshchat", "u"},
             {"--station", "A", "--roster", "r.csv", "--bus", "b", "--relay", "u", "--agency", "a",
              "--event", "e"},
             {"--station", " ", "--roster", "r.csv", "--bus", "b"},
             {"--station", "A", "--bus", "b", "--colour"},
             {"--gateway", "--meshchat", "u", "--relay", "u", "--agency", "a", "--event", "e"},
             {"--gateway", "--bus", "b", "--relay", "u", "--agency", "a"},
             // The token comes from the agency and event names; none is given.
             {"--station", "C", "--roster", "r.csv", "--relay", "u", "--agency", "a", "--event",
              "e", "--token", "t"},
             // A page or board open beyond this machine without a PIN.
             {"--station", "A", "--roster", "r.csv", "--bus", "b", "--web", "0.0.0.0:8080"},
             {"--station", "A", "--roster", "r.csv", "--bus", "b", "--board", "0.0.0.0:8081"}}) {
        const Command command = parse_command_line(bad);
        EXPECT_EQ(command.mode, Mode::usage) << bad.back();
        EXPECT_FALSE(command.error.empty()) << bad.back();
    }
}

TEST(MeshSyncTool, CoverageReportOfALogFile) {
    // The pid in the name keeps concurrent test processes from sharing one log file.
    const auto log = std::filesystem::temp_directory_path() /
                     ("mesh_sync_coverage_" + std::to_string(::getpid()) + ".log");
    {
        std::ofstream file(log);
        // One start line, one sent message, and one raw reception of that same text. The report
        // should count one echo and no peer receptions, and tent B should show as never heard.
        file << "2026-05-01 10:00:00  === routing log started  channel=0 name='Public' ===\n"
                "2026-05-01 10:00:01  [TX] channel=0 | msg='v1|A|1|x'\n"
                "2026-05-01 10:00:02  [RX-RAW] {'snr': 6.5, 'rssi': -88, 'path': 'a1', "
                "'path_len': 1, 'message': 'Tent A: v1|A|1|x'}\n";
    }
    // The path is quoted here because run_tool passes args to the shell unquoted.
    const ToolRun run = run_tool("--coverage '" + log.string() + "' --tents A,B");
    EXPECT_EQ(run.status, 0);
    for (const std::string& line :
         std::vector<std::string>{"MESH COVERAGE REPORT\nSource: " + log.string() + "\n",
                                  "  = your own echoes 1 + peer receptions 0\n",
                                  "  From B:  SILENT - expected but not heard (gap)\n",
                                  "  Sends: 1   Echoed back (relayed): 1   No echo: 0\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    }
    std::filesystem::remove(log);

    // The file was just removed, so the same run now fails with status 1.
    const ToolRun missing = run_tool("--coverage '" + log.string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read the routing log"), std::string::npos);
}

TEST(CommandLine, CourseAndOverdueMargin) {
    const Command command =
        parse_command_line({"--station", "HQ", "--roster", "r.csv", "--bus", "b", "--course",
                            "course.csv", "--margin", "20,30"});
    EXPECT_EQ(command.mode, Mode::station) << command.error;
    EXPECT_EQ(command.course, "course.csv");
    struct Case {
        const char* text;
        std::optional<std::pair<int, double>> margin;  // minutes, share
    };
    // MINUTES is stored in seconds in least, and PERCENT as a fraction in share. Without a percent
    // the share is 0.25, and zeros are accepted.
    for (const auto& [text, want] : std::vector<Case>{{"20,30", std::pair(20, 0.30)},
                                                      {"10", std::pair(10, 0.25)},
                                                      {"0,0", std::pair(0, 0.0)},
                                                      {"", std::nullopt},
                                                      {"ten", std::nullopt},
                                                      {"15,", std::nullopt},
                                                      {"-5", std::nullopt},
                                                      {"15,25%", std::nullopt}}) {
        // Empty, non-numeric, trailing-comma, negative and percent-signed texts give no value.
        const auto margin = parse_margin(text);
        ASSERT_EQ(margin.has_value(), want.has_value()) << text;
        if (!margin) continue;
        EXPECT_EQ(margin->least, want->first * 60) << text;
        EXPECT_DOUBLE_EQ(margin->share, want->second) << text;
    }
    // A bad --margin turns the whole line into a usage error with exactly this message.
    const Command bad = parse_command_line(
        {"--station", "A", "--roster", "r.csv", "--bus", "b", "--margin", "soon"});
    EXPECT_EQ(bad.mode, Mode::usage);
    EXPECT_EQ(bad.error, "--margin needs MINUTES[,PERCENT], such as 15 or 20,30");
}

TEST(CommandLine, HeadquartersObservesWithoutATent) {
    // --observe leaves the tent empty instead of defaulting it to the station id.
    const Command hq = parse_command_line(
        {"--station", "HQ", "--roster", "r.csv", "--bus", "b", "--observe", "--course", "c.csv"});
    EXPECT_EQ(hq.mode, Mode::station) << hq.error;
    EXPECT_TRUE(hq.observe);
    EXPECT_EQ(hq.tent, "") << "no tent of its own, not the station id";
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> bad{
        {{"--station", "HQ", "--roster", "r.csv", "--bus", "b", "--observe"},
         "--observe needs --course FILE"},
        {{"--station", "HQ", "--roster", "r.csv", "--bus", "b", "--observe", "--course", "c",
          "--tent", "T"},
         "--observe takes no --tent"},
    };
    for (const auto& [args, why] : bad) {
        const Command command = parse_command_line(args);
        EXPECT_EQ(command.mode, Mode::usage);
        EXPECT_EQ(command.error, why);
    }
}

TEST(CommandLine, AChannelThatIsNotAWholeNumberIsAnError) {
    // Words, fractions, negatives, values too large for an int and empty text are all refused with
    // the same message.
    for (const auto& args :
         std::vector<std::vector<std::string_view>>{{"--radio", "COM5", "two"},
                                                    {"--radio", "COM5", "1.5"},
                                                    {"--radio", "COM5", "-1"},
                                                    {"--bridge", "COM5", "99999999999", "bus.log"},
                                                    {"--bridge", "COM5", "", "bus.log"}}) {
        const Command command = parse_command_line(args);
        EXPECT_EQ(command.mode, Mode::usage) << args[2];
        EXPECT_NE(command.error.find("CHANNEL must be a whole number"), std::string::npos)
            << args[2];
    }
}

TEST(MeshSyncTool, SelftestPasses) {
    const ToolRun run = run_tool("--selftest");
    EXPECT_EQ(run.status, 0);
    // The whole output is this one line, check count included.
    EXPECT_EQ(run.output, "SELFTEST OK  (30 checks passed)\n");
}

TEST(MeshSyncTool, UsageForHelpAndForEverythingElse) {
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("mesh-sync --selftest"), std::string::npos);
    EXPECT_NE(help.output.find("mesh-sync --sim"), std::string::npos);
    EXPECT_NE(help.output.find("mesh-sync --station ID --roster FILE"), std::string::npos);
    EXPECT_NE(help.output.find("mesh-sync --gateway MESH --relay URL"), std::string::npos);
    EXPECT_NE(help.output.find("--meshchat URL"), std::string::npos);
    EXPECT_EQ(help.output.find("--token"), std::string::npos) << "the names give the token";
    // The help also covers the wire format, merging and the transports.
    for (const char* holds : {"wire format", "merge", "transports"}) {
        EXPECT_NE(help.output.find(holds), std::string::npos) << holds;
    }

    // A bare call prints the full help but exits 2.
    const ToolRun bare = run_tool("");
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.output, help.output);

    // A mistake is one line, the error first, with a hint where to look.
    const std::vector<std::pair<std::string, std::string>> mistakes{
        {"--nonsense", "unknown option '--nonsense'"},
        {"--bridge COM5 1", "--bridge needs PORT CHANNEL BUSFILE"},
        {"--radio", "--radio needs the radio's PORT"},
        {"--station A --roster r.csv --tent", "--tent needs a value"},
    };
    // Each mistake prints exactly one line: the program name, the error, then the pointer to
    // --help.
    for (const auto& [args, error] : mistakes) {
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.output, "mesh-sync: " + error + " (mesh-sync --help lists the options)\n")
            << args;
    }
}

TEST(MeshSyncTool, BadChannelIsReportedNotACrash) {
    // A non-numeric channel is reported as a usage mistake with exit 2, the message coming first.
    const ToolRun run = run_tool("--radio /dev/null x7");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output.rfind("mesh-sync: CHANNEL must be a whole number", 0), 0u) << run.output;
}

TEST(MeshSyncTool, SimDefaultsToABusFileNextToTheTool) {
    // Without any display the tool says so instead of opening a window.
    const ToolRun run = run_tool("--sim", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    // With no bus file argument, the path is mesh_bus.log in the tool's own directory.
    const auto expected = std::filesystem::path(MESH_SYNC_BIN).parent_path() / "mesh_bus.log";
    // The bus file line must be the very first output, before the display message and the exit
    // status 1.
    EXPECT_EQ(run.output.rfind("Sim bus file: " + expected.string() + "\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("needs a display"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 1);
}
