#include "transports/fake_mesh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "line_collector.h"

using namespace std::chrono_literals;
using mesh_sync::FakeMesh;

namespace {

// Each test gets its own directory, named from the process id and the test name, so parallel runs
// and forked writers never share a bus file by accident.
class FakeMeshTest : public testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() /
               ("fake_mesh_test_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
        _bus = _dir / "bus.log";
    }
    void TearDown() override {
        // The listener is destroyed before the directory is removed, so its reader thread is gone
        // before the bus file disappears under it.
        _listener.reset();
        std::filesystem::remove_all(_dir);
    }

    // A station tailing the bus, its lines collected in _heard.
    void start_listening(double poll = 0.05) {
        // poll is the interval in seconds between checks of the bus; the default of 0.05 keeps the
        // tests' waits short.
        _listener = std::make_unique<FakeMesh>(_bus, poll);
        _listener->on_receive = _heard.sink();
        _listener->start();
    }

    void append_raw(const std::string& bytes) {
        // Writes straight to the file rather than through FakeMesh, so tests can append half
        // lines, blank lines and bytes that are not valid UTF-8. The flush makes the bytes visible
        // before the temporary stream closes.
        std::ofstream(_bus, std::ios::app | std::ios::binary) << bytes << std::flush;
    }

    std::filesystem::path _dir;
    std::filesystem::path _bus;
    LineCollector _heard;
    std::unique_ptr<FakeMesh> _listener;
};

// Runs `count` sends of "<writer>:<i>:<padding>" in a child process, as a second station would.
pid_t spawn_writer(const std::filesystem::path& bus, int writer, int count) {
    const pid_t pid = ::fork();
    // The child process builds its own FakeMesh on the same file and leaves through _exit. _exit
    // skips the parent's atexit handlers and stdio flushing, which the forked copy must not run a
    // second time.
    if (pid == 0) {
        int status = 0;
        try {
            FakeMesh station(bus);
            // Each writer pads with its own letter: writer 0 uses 'a', and writer 2 uses 'c'. A
            // torn line would therefore show a foreign letter or a cut-short tail.
            const std::string padding(120, 'a' + writer);
            for (int i = 0; i < count; ++i) {
                station.send(std::to_string(writer) + ":" + std::to_string(i) + ":" + padding);
            }
        } catch (...) {
            // Any exception in the child becomes exit status 1, which the parent's waitpid check
            // turns into a test failure.
            status = 1;
        }
        ::_exit(status);
    }
    return pid;
}

}  // namespace

// Both stations read the same file, so each hears its own send as well as the other's, and both
// hear them in the same order.
TEST_F(FakeMeshTest, TwoStationsHearEachOtherAndThemselves) {
    FakeMesh a(_bus, 0.05);
    FakeMesh b(_bus, 0.05);
    LineCollector heard_a, heard_b;
    a.on_receive = heard_a.sink();
    b.on_receive = heard_b.sink();
    a.start();
    b.start();

    a.send("v1|A|1|1000|101|Tent 1|08:00|||");
    b.send("hb1|B|0|00000000");

    ASSERT_TRUE(heard_a.wait_for(2));
    ASSERT_TRUE(heard_b.wait_for(2));
    const std::vector<std::string> expected{"v1|A|1|1000|101|Tent 1|08:00|||", "hb1|B|0|00000000"};
    EXPECT_EQ(heard_a.lines(), expected);
    EXPECT_EQ(heard_b.lines(), expected);
}

TEST_F(FakeMeshTest, StartsAtTheEndOfAnExistingBus) {
    // 100 lines already sit in the file before the listener starts; none of them may be delivered.
    for (int i = 0; i < 100; ++i) append_raw("old line " + std::to_string(i) + "\n");
    // A 0.2 s poll makes the delay check below meaningful. Delivery must come from the next poll,
    // not from a full reread of the file.
    start_listening(0.2);

    FakeMesh other(_bus);
    const auto sent_at = std::chrono::steady_clock::now();
    other.send("fresh");
    ASSERT_TRUE(_heard.wait_for(1));
    const auto delay = std::chrono::steady_clock::now() - sent_at;
    std::this_thread::sleep_for(300ms);  // a further poll must not bring old lines either

    EXPECT_EQ(_heard.lines(), std::vector<std::string>{"fresh"});
    EXPECT_LT(delay, 1s) << "a 0.2 s poll should deliver well within a second";
}

TEST_F(FakeMeshTest, DropsBlankLinesAndTrimsBlanks) {
    start_listening();

    // Blank lines and whitespace-only lines vanish. Leading and trailing spaces, tabs and the
    // trailing carriage return are trimmed, so "  v1|padded  \r" becomes "v1|padded".
    append_raw("\n   \n  v1|padded  \r\n\t\n\nchat1|x|ALL|m|hi\n");

    ASSERT_TRUE(_heard.wait_for(2));
    EXPECT_EQ(_heard.lines(), (std::vector<std::string>{"v1|padded", "chat1|x|ALL|m|hi"}));
}

TEST_F(FakeMeshTest, HalfWrittenLineWaitsForItsEnd) {
    start_listening();

    append_raw("first\nv1|caf\xC3");  // the line ends in half of "é"
    ASSERT_TRUE(_heard.wait_for(1));
    std::this_thread::sleep_for(300ms);
    // After 300 ms, about six polls at 0.05 s, the unterminated tail is still held back rather
    // than being handed over in part.
    EXPECT_EQ(_heard.lines(), std::vector<std::string>{"first"});

    append_raw("\xA9|done\n");
    ASSERT_TRUE(_heard.wait_for(2));
    // Joined with the next append, the held bytes form one line, and the split multi-byte
    // character comes out whole.
    EXPECT_EQ(_heard.lines(), (std::vector<std::string>{"first", "v1|caf\xC3\xA9|done"}));
}

TEST_F(FakeMeshTest, InvalidUtf8CostsOnlyItsOwnCharacter) {
    start_listening();

    append_raw("bad\xFFline\nnext\n");

    ASSERT_TRUE(_heard.wait_for(2));
    // Only the single bad byte is replaced, by a three-byte sequence. The rest of the line and the
    // following line come through unchanged.
    EXPECT_EQ(_heard.lines(), (std::vector<std::string>{"bad\xEF\xBF\xBDline", "next"}));
}

// A backlog spanning many reads: lines and multi-byte characters cross every read boundary, and
// one line is longer than a whole read.
TEST_F(FakeMeshTest, LongBacklogArrivesWholeAndInOrder) {
    std::vector<std::string> sent;
    std::string backlog;
    const std::string characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
    for (int i = 0; i < 4000; ++i) {
        std::string line = "v1|" + std::to_string(i) + "|";
        const int length = i == 1234 ? 100000 : 1 + i * 7 % 90;
        // Cycling through 1-, 2-, 3- and 4-byte characters makes multi-byte sequences land across
        // read boundaries.
        for (int c = 0; c < length; ++c) line += characters[(i + c) % 4];
        backlog += line + "\n";
        sent.push_back(std::move(line));
    }
    start_listening();

    append_raw(backlog);

    ASSERT_TRUE(_heard.wait_for(sent.size()));
    EXPECT_TRUE(_heard.lines() == sent) << "lines lost, repeated, reordered or damaged";
}

// A consumer failure costs the rest of the read it happened in, not the whole backlog.
TEST_F(FakeMeshTest, AConsumerThatThrowsCostsOnlyTheRestOfOneRead) {
    const std::string last = "hb1|station 19999|0|0";
    std::vector<std::string> heard;
    // Fulfilled when the final line arrives, so the test waits for the whole backlog instead of
    // sleeping.
    std::promise<void> last_heard;
    FakeMesh bus(_bus, 0.05);
    bus.on_receive = [&](const std::string& line) {
        if (line == "boom") throw std::runtime_error("consumer failed");
        heard.push_back(line);
        if (line == last) last_heard.set_value();
    };
    bus.start();

    // "boom" comes first, so the throw happens in the first read. The 20000 lines that follow span
    // later reads and must still arrive.
    std::string backlog = "boom\n";
    for (int i = 0; i < 20000; ++i) backlog += "hb1|station " + std::to_string(i) + "|0|0\n";
    append_raw(backlog);

    ASSERT_EQ(last_heard.get_future().wait_for(10s), std::future_status::ready);
    // The reader thread stops before the plain vector is read, so the check never races with the
    // callback still pushing into it.
    bus.stop();
    // A set the same size as the vector means no line was delivered twice, for example by
    // rereading after the throw.
    EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()).size(), heard.size())
        << "a line was handed over twice";
}

TEST_F(FakeMeshTest, ReplacedBusIsReadFromItsStart) {
    append_raw("before the start\n");
    start_listening();

    // The old file, which the listener had skipped to the end of, is removed and a new one is
    // created. The new file's content is read from its first byte.
    std::filesystem::remove(_bus);
    append_raw("in the new file\n");

    ASSERT_TRUE(_heard.wait_for(1));
    EXPECT_EQ(_heard.lines(), std::vector<std::string>{"in the new file"});
}

TEST_F(FakeMeshTest, AConsumerThatThrowsDoesNotStopTheReader) {
    FakeMesh bus(_bus, 0.05);
    LineCollector heard;
    auto sink = heard.sink();
    bus.on_receive = [&](const std::string& line) {
        if (line == "boom") throw std::runtime_error("consumer failed");
        sink(line);
    };
    bus.start();

    bus.send("boom");
    // The 200 ms gap lets the throw happen in a poll of its own before "after" is written.
    std::this_thread::sleep_for(200ms);
    bus.send("after");

    ASSERT_TRUE(heard.wait_for(1));
    EXPECT_EQ(heard.lines(), std::vector<std::string>{"after"});
}

TEST_F(FakeMeshTest, SendCreatesTheBusReadableByAll) {
    // With umask 0 the file's mode shows exactly what send asks for; the old mask is restored
    // straight after.
    const mode_t previous = ::umask(0);
    FakeMesh bus(_bus);
    bus.send("x");
    ::umask(previous);

    struct stat info {};
    ASSERT_EQ(::stat(_bus.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(FakeMeshTest, SendToAnUnwritablePlaceThrows) {
    // The parent folder does not exist, so the bus file cannot be created. Both send and start
    // report this as std::system_error.
    FakeMesh bus(_dir / "no such folder" / "bus.log");
    EXPECT_THROW(bus.send("lost"), std::system_error);
    EXPECT_THROW(bus.start(), std::system_error);
}

TEST_F(FakeMeshTest, StopDoesNotWaitOutALongPoll) {
    // With a 30 s poll, stop must interrupt the wait rather than sleep it out.
    FakeMesh bus(_bus, 30.0);
    bus.start();
    std::this_thread::sleep_for(50ms);
    const auto began = std::chrono::steady_clock::now();
    bus.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

TEST_F(FakeMeshTest, WriterProcessesNeverInterleaveLines) {
    constexpr int WRITERS = 4;
    constexpr int LINES_EACH = 500;
    start_listening();

    std::vector<pid_t> writers;
    // Four processes append 500 lines each at the same time, 2000 in all, each line about 130
    // bytes long.
    for (int w = 0; w < WRITERS; ++w) writers.push_back(spawn_writer(_bus, w, LINES_EACH));
    for (const pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    ASSERT_TRUE(_heard.wait_for(WRITERS * LINES_EACH));
    std::set<std::string> distinct;
    for (const std::string& line : _heard.lines()) {
        // The first character is the writer's digit; anything outside 0..3 means a line began
        // mid-record.
        const int writer = line.at(0) - '0';
        ASSERT_TRUE(writer >= 0 && writer < WRITERS) << line;
        const std::string padding(120, 'a' + writer);
        ASSERT_TRUE(line.ends_with(":" + padding)) << "torn line: " << line;
        distinct.insert(line);
    }
    // Every (writer, i) pair is unique, so 2000 distinct lines means none was lost or merged.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(WRITERS * LINES_EACH));
}
