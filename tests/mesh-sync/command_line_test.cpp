#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace mesh_sync::tool;

namespace {

struct ToolRun {
    int status;
    std::string output;  // standard output and standard error
};

// Runs the installed tool with `args` through the shell; `env` goes in front of it.
ToolRun run_tool(const std::string& args, const std::string& env = "") {
    const std::string command = env + " '" MESH_SYNC_BIN "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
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
        const std::string shown = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(command.mode, c.mode) << shown;
        EXPECT_EQ(command.port, c.port) << shown;
        EXPECT_EQ(command.channel, c.channel) << shown;
        EXPECT_EQ(command.listen_only, c.listen_only) << shown;
        EXPECT_EQ(command.bus_path, c.bus_path) << shown;
        EXPECT_TRUE(command.error.empty()) << shown;
    }
}

TEST(CommandLine, AChannelThatIsNotAWholeNumberIsAnError) {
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
    EXPECT_EQ(run.output, "SELFTEST OK  (30 checks passed)\n");
}

TEST(MeshSyncTool, UsageForHelpAndForEverythingElse) {
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("mesh-sync --selftest"), std::string::npos);
    EXPECT_NE(help.output.find("mesh-sync --sim"), std::string::npos);
    for (const char* holds : {"wire format", "merge", "transports"}) {
        EXPECT_NE(help.output.find(holds), std::string::npos) << holds;
    }

    for (const char* args : {"", "--nonsense", "--bridge COM5 1"}) {
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.output, help.output) << args;
    }
}

TEST(MeshSyncTool, BadChannelIsReportedNotACrash) {
    const ToolRun run = run_tool("--radio /dev/null x7");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output.rfind("mesh-sync: CHANNEL must be a whole number", 0), 0u) << run.output;
}

TEST(MeshSyncTool, SimDefaultsToABusFileNextToTheTool) {
    // Without any display the tool says so instead of opening a window.
    const ToolRun run = run_tool("--sim", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    const auto expected = std::filesystem::path(MESH_SYNC_BIN).parent_path() / "mesh_bus.log";
    EXPECT_EQ(run.output.rfind("Sim bus file: " + expected.string() + "\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("needs a display"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 1);
}
