// The log writer's stamping, rotation at start, and the redirect of a windowed run.
#include "app/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cstdio>
#include <iostream>
#include <regex>

#include "scratch_dir.h"

namespace fs = std::filesystem;

// The writer stamps a line with the clock value read when that line's first text arrives, not when
// the line ends. Traced: "abc" opens a line at 1700000000, the empty write adds nothing and takes
// no stamp, "def\n" ends that same line, and "xyz\n" opens a new line stamped with the later
// 1700000005.
TEST(LogWriter, StampsEachLineOnceWithTheTimeItsFirstTextArrived) {
    ScratchDir scratch;
    std::FILE* file = std::fopen((scratch / "log").c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::time_t now = 1700000000;
    // The clock lambda captures `now` by reference, so bumping `now` changes the stamps of later
    // lines only.
    vandrel::LogWriter writer(file, [&] { return now; });
    writer.write("abc");
    now += 5;
    writer.write("");
    writer.write("def\nxyz\n");
    std::fclose(file);
    EXPECT_EQ(read_file(scratch / "log"), vandrel::log_stamp(1700000000) + "abcdef\n" +
                                              vandrel::log_stamp(1700000005) + "xyz\n");
}

// The stamp is a date, a time and two spaces, with nothing after it.
TEST(LogWriter, StampHasTheFixedForm) {
    EXPECT_TRUE(std::regex_match(vandrel::log_stamp(std::time(nullptr)),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )")));
}

TEST(LogRotation, OnlyALogAboveOneMebibyteIsMovedReplacingTheOldOne) {
    ScratchDir scratch;
    const fs::path log = scratch / "vandrel.log";
    const fs::path old = scratch / "vandrel.log.old";
    write_file(old, "older");

    // Exactly 1048576 bytes is not above the limit, so the log stays put and the old file keeps
    // "older".
    write_file(log, std::string(1048576, 'a'));
    ASSERT_TRUE(vandrel::rotate_log(log));
    EXPECT_EQ(fs::file_size(log), 1048576u);
    EXPECT_EQ(read_file(old), "older");

    // One byte more and the log is moved onto the old name, replacing its contents.
    write_file(log, std::string(1048577, 'b'));
    ASSERT_TRUE(vandrel::rotate_log(log));
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(fs::file_size(old), 1048577u);

    EXPECT_TRUE(vandrel::rotate_log(log)) << "a missing log is no failure";
}

// The redirect replaces the process's file descriptors 1 and 2, so it runs in a child.
TEST(LogRedirect, EverythingWrittenToStdoutAndStderrIsStampedIntoTheLog) {
    ScratchDir scratch;
    const fs::path own = scratch / "own";
    // Both streams are flushed before the fork so that text buffered in the parent is not written
    // a second time by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The scratch folder is the one in use and "own" is the folder it fell back from; both
        // appear in the header lines expected below.
        vandrel::start_log_in({scratch.path(), own});
        std::printf("from printf ");
        std::printf("and more\n");
        std::cout << "from cout" << std::endl;
        std::cerr << "from cerr\n";
        const char raw[] = "raw fd 2\n";
        (void)!::write(2, raw, sizeof raw - 1);
        qInfo("from qInfo");
        qDebug("from qDebug");
        const QLoggingCategory radio("mesh.radio");  // outlives the message it writes
        qCWarning(radio, "from a category");
        // `_exit` flushes no stdio buffers and runs no exit handlers, so the log is stopped first.
        vandrel::stop_log();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    const std::string log = read_file(scratch / "vandrel.log");
    std::vector<std::string> lines;
    std::smatch m;
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (.*))");
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
        lines.push_back(m[1]);
    }
    // Lines come in the order they were written; the qDebug text is not among them, so debug
    // messages do not reach the log.
    const std::vector<std::string> expected = {
        std::string(60, '='),
        "Vandrel 0.15 - phase 2 (MeshCore link) starting  (folder: " + scratch.path().string() +
            ")",
        "App folder not writable: " + own.string() + "  - using " + scratch.path().string(),
        "from printf and more",
        "from cout",
        "from cerr",
        "raw fd 2",
        "INFO:default:from qInfo",
        "WARNING:mesh.radio:from a category",
    };
    EXPECT_EQ(lines, expected);
}
