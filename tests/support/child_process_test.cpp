// The child-process helpers every suite starts its programs with, on sh, cat and sleep.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "eventually.h"
#include "listening_process.h"
#include "scratch_dir.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, TalksLineByLineThroughItsStandardInputAndOutput) {
    // A name with no slash is looked up on PATH.
    ChildProcess cat({"cat"});  // found on PATH
    cat.write_line("first");
    cat.write_line("second line");
    EXPECT_EQ(cat.wait_for_line("second", 10s), "second line");
    // Lines are not consumed: an empty prefix matches the earliest line, and 0s checks without
    // waiting.
    EXPECT_EQ(cat.wait_for_line("", 0s), "first");
    EXPECT_EQ(cat.lines(), (std::vector<std::string>{"first", "second line"}));
    EXPECT_FALSE(cat.wait_for_line("third", 100ms));
}

TEST(ChildProcess, KeepsALastLineWithoutANewline) {
    ChildProcess printer({"sh", "-c", "printf 'one\\ntwo'"});
    // wait returns only after the program has exited, and the unterminated "two" is still
    // collected.
    EXPECT_EQ(printer.wait(), 0);
    EXPECT_EQ(printer.wait_for_line("two", 10s), "two");
    EXPECT_EQ(printer.lines().size(), 2u);
}

TEST(ChildProcess, ReportsHowTheProgramEnded) {
    ChildProcess exits({"sh", "-c", "exit 3"});
    EXPECT_EQ(exits.wait_for_exit(10s), 3);
    EXPECT_FALSE(exits.running());
    // stop on a program that has already ended returns its cached status.
    EXPECT_EQ(exits.stop(), 3);

    ChildProcess sleeper({"sleep", "30"});
    EXPECT_TRUE(sleeper.running());
    EXPECT_FALSE(sleeper.wait_for_exit(50ms));
    EXPECT_EQ(sleeper.stop(), 128 + SIGTERM);
    EXPECT_EQ(sleeper.stop(), 128 + SIGTERM);  // idempotent

    // The trap ignores SIGTERM, so stop has to fall back to SIGKILL after the 200 ms grace period.
    ChildProcess deaf({"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"});
    ASSERT_TRUE(deaf.wait_for_line("ready", 10s));
    EXPECT_EQ(deaf.stop(200ms), 128 + SIGKILL);

    ChildProcess interrupted(
        {"sh", "-c", "trap 'exit 5' INT; echo ready; while :; do sleep 0.05; done"});
    ASSERT_TRUE(interrupted.wait_for_line("ready", 10s));
    interrupted.send_signal(SIGINT);
    EXPECT_EQ(interrupted.wait_for_exit(10s), 5);

    EXPECT_EQ(run({"sh", "-c", "exit 7"}), 7);
}

TEST(ChildProcess, AddsEnvironmentEntriesThatWinOverInheritedOnes) {
    // HOME is replaced, the probe is added, and the inherited PATH survives.
    ChildProcess shell({"sh", "-c", "echo \"$HOME|$VANDREL_PROBE|${PATH:+path kept}\""},
                       {"HOME=/elsewhere", "VANDREL_PROBE=probe"});
    EXPECT_EQ(shell.wait_for_line("", 10s), "/elsewhere|probe|path kept");
}

TEST(ChildProcess, WritesItsOutputToAFileWhenAsked) {
    ScratchDir dir;
    ChildProcess shell({"sh", "-c", "echo to the file"}, {}, dir / "out.txt");
    EXPECT_EQ(shell.wait(), 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "to the file\n");
    // With output going to a file, nothing is collected, and waiting for a line returns at once.
    EXPECT_TRUE(shell.lines().empty());
    EXPECT_FALSE(shell.wait_for_line("", 0s));
}

TEST(ChildProcess, SaysWhenAProgramCannotStart) {
    ScratchDir dir;
    write_file(dir / "not-a-program", "plain text");
    // The cases are a name not on PATH, a path that does not exist, a file that cannot be
    // executed, and an output file in a missing directory.
    EXPECT_THROW(ChildProcess({"vandrel-no-such-program"}), std::runtime_error);
    EXPECT_THROW(ChildProcess({(dir / "no-such-program").string()}), std::runtime_error);
    EXPECT_THROW(ChildProcess({(dir / "not-a-program").string()}), std::runtime_error);
    EXPECT_THROW(ChildProcess({"cat"}, {}, dir / "missing" / "out.txt"), std::runtime_error);
}

TEST(ChildProcess, WritingToAProgramThatHasEndedThrows) {
    ChildProcess exits({"true"});
    ASSERT_TRUE(exits.wait_for_exit(10s));
    // With SIGPIPE ignored, the write fails with an error that write_line raises as an exception.
    EXPECT_THROW(exits.write_line("anyone?"), std::runtime_error);
}

// A program it started in the background keeps the output pipe open after it has ended.
TEST(ChildProcess, StopsWithoutWaitingForProgramsItStarted) {
    // The background sleep holds standard output open. stop must return without waiting for end of
    // file yet still collect "done", and the sleep is killed at the end of the test.
    ChildProcess shell({"sh", "-c", "sleep 60 & echo $!; echo done"});
    const auto background = shell.wait_for_line("", 10s);
    ASSERT_TRUE(background);
    ASSERT_EQ(shell.wait_for_exit(10s), 0);
    EXPECT_EQ(shell.stop(), 0);
    EXPECT_EQ(shell.wait_for_line("done", 0s), "done");
    ::kill(std::stoi(*background), SIGKILL);
}

TEST(ChildProcess, EndsWhenTheThreadThatStartedItEnds) {
    std::unique_ptr<ChildProcess> sleeper;
    // The starting thread ends at once, which triggers the parent-death signal SIGTERM.
    std::thread([&] {
        sleeper = std::make_unique<ChildProcess>(std::vector<std::string>{"sleep", "30"});
    }).join();
    EXPECT_TRUE(eventually([&] { return !sleeper->running(); }));
    EXPECT_EQ(sleeper->stop(), 128 + SIGTERM);
}

TEST(ListeningProcess, TakesTheAddressFromTheFirstLineAndLogsTheRest) {
    // The test expects the address and port to come from the first line, and every later line,
    // including one echoed back, to go to the log.
    ListeningProcess server(
        {"sh", "-c", "echo listening on 127.0.0.1:4321; echo request one; exec cat"});
    EXPECT_EQ(server.address, "127.0.0.1:4321");
    EXPECT_EQ(server.port, 4321);
    EXPECT_EQ(server.url("https"), "https://127.0.0.1:4321");
    server.write_line("request two");
    EXPECT_TRUE(eventually([&] { return server.log().size() == 2; }));
    EXPECT_EQ(server.log(), (std::vector<std::string>{"request one", "request two"}));
    EXPECT_EQ(server.stop(), 128 + SIGTERM);

    // A first line without an address, or no output at all, makes construction throw.
    EXPECT_THROW(ListeningProcess({"sh", "-c", "echo usage: server --listen HOST:PORT"}),
                 std::runtime_error);
    EXPECT_THROW(ListeningProcess({"true"}), std::runtime_error);
}

}  // namespace
}  // namespace test_support
