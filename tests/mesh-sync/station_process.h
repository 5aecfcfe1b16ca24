#pragma once
// The real mesh-sync program as a station or a gateway, typed at and read line by line, and the
// check-ins that show two stations converge. MESH_SYNC_BIN names the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "scratch_dir.h"

namespace station_test {

using test_support::ChildProcess;
using test_support::eventually;

inline const std::string ROSTER =
    "Bib,Name,Club\r\n"
    "101,\"Åsa Berg\",\"Oslo, Norway\"\r\n"
    "102,Zoë Ng,\"Run \"\"Fast\"\"\"\r\n"
    "103,Ωmar,\r\n"
    "104,Ruth,Tri\r\n";
constexpr std::size_t ROSTER_BIBS = 4;

inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// mesh-sync with its standard error joined to its standard output.
inline std::vector<std::string> tool_command(const std::vector<std::string>& args) {
    std::string line = "exec " + shell_quoted(MESH_SYNC_BIN);
    for (const auto& arg : args) line += " " + shell_quoted(arg);
    return {"/bin/sh", "-c", line + " 2>&1"};
}

class Station {
public:
    // Waits for the first line that says the station (or gateway) runs.
    explicit Station(const std::vector<std::string>& args, const std::string& ready = "station ",
                     std::chrono::seconds start_limit = std::chrono::seconds(20))
        : _process(tool_command(args)) {
        if (!_process.wait_for_line(ready, start_limit)) {
            ADD_FAILURE() << "not started: " << args[0] << " " << args[1];
        }
    }

    void type(const std::string& line) { _process.write_line(line); }
    void close_input() { _process.close_input(); }

    // True once a line from `from` on (an index into everything printed) equals `line`.
    bool printed(const std::string& line, double seconds = 10.0, std::size_t from = 0) {
        return eventually(
            [&] {
                const auto lines = _process.lines();
                return std::find(lines.begin() + std::min(from, lines.size()), lines.end(), line) !=
                       lines.end();
            },
            seconds);
    }

    // True once a line starting with `prefix` (and ending with `suffix`) was printed.
    bool printed_starting(const std::string& prefix, double seconds = 10.0,
                          const std::string& suffix = "") {
        return eventually(
            [&] {
                const auto lines = _process.lines();
                return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.starts_with(prefix) && line.ends_with(suffix);
                });
            },
            seconds);
    }
    bool printed_starting(const std::string& prefix, const std::string& suffix) {
        return printed_starting(prefix, 10.0, suffix);
    }

    // The "dump" answer: one line per bib, `bibs` of them.
    std::vector<std::string> dump(std::size_t bibs = ROSTER_BIBS) {
        const std::size_t from = _process.lines().size();
        type("dump");
        std::vector<std::string> rows;
        eventually([&] {
            const auto lines = _process.lines();
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i] != "end" || i - from < bibs) continue;
                rows.assign(lines.begin() + (i - bibs), lines.begin() + i);
                return true;
            }
            return false;
        });
        return rows;
    }

    std::vector<std::string> lines() const { return _process.lines(); }
    std::optional<int> exit_status(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return _process.wait_for_exit(timeout);
    }
    void kill() { _process.send_signal(SIGKILL), _process.stop(); }
    void signal(int number) { _process.send_signal(number); }

private:
    ChildProcess _process;
};

inline std::vector<std::string> station_args(const std::string& id, const ScratchDir& dir) {
    write_file(dir / "roster.csv", ROSTER);
    return {"--station", id, "--roster", (dir / "roster.csv").string(), "--tent", "Tent " + id};
}

inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Check-ins on both sides, one of them a check-out of the other's runner, then both tables
// are the same and hold every edit.
inline void check_in_on_both_sides_and_converge(Station& a, Station& b, double seconds) {
    a.type("101");
    a.type("in 102");
    ASSERT_TRUE(b.printed_starting("<- 101 in at Tent A ", seconds));
    ASSERT_TRUE(b.printed_starting("<- 102 in at Tent A ", seconds));
    b.type("out 101");
    b.type("comment 104 blister, \"ok\"");
    ASSERT_TRUE(a.printed_starting("<- 101 out at Tent B ", seconds));
    ASSERT_TRUE(a.printed("<- 104 comment: blister, \"ok\" (from B)", seconds));

    std::vector<std::string> at_a;
    std::vector<std::string> at_b;
    ASSERT_TRUE(eventually(
        [&] {
            at_a = a.dump();
            at_b = b.dump();
            return at_a == at_b;
        },
        seconds));
    ASSERT_EQ(at_a.size(), ROSTER_BIBS);
    // B's check-out is B's tent's, and A's check-in stays A's tent's.
    EXPECT_TRUE(at_a[0].starts_with("101\tTent B\t\t")) << at_a[0];
    EXPECT_NE(at_a[0].find(":"), std::string::npos) << "the out time: " << at_a[0];
    EXPECT_EQ(at_a[0].back(), '\t') << "no comment: " << at_a[0];
    EXPECT_TRUE(at_a[1].starts_with("102\tTent A\t")) << at_a[1];
    EXPECT_EQ(at_a[2], "103\t\t\t\t");
    EXPECT_EQ(at_a[3], "104\t\t\t\tblister, \"ok\"");
}

}  // namespace station_test
