// Queue, tags, stops and completion rules of the player on the silent backend, which waits
// out each message's length as the system players do.
#include "audio/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/silent_backend.h"
#include "cw/wav.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::unique_ptr<cw::AudioBackend> silent(const fs::path& tmp) {
    return std::make_unique<cw::SilentBackend>(tmp);
}

// Records which jobs completed, in order, and on which thread.
class Done {
public:
    std::function<void()> make(int id) {
        return [this, id] {
            std::lock_guard lock(_lock);
            _ids.push_back(id);
            _threads.push_back(std::this_thread::get_id());
            _changed.notify_all();
        };
    }
    // Waits until `count` jobs have completed; false after 20 s.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(_lock);
        return _changed.wait_for(lock, 20s, [&] { return _ids.size() >= count; });
    }
    // Waits until job `id` has completed; false after 20 s.
    bool wait_for_id(int id) {
        std::unique_lock lock(_lock);
        return _changed.wait_for(
            lock, 20s, [&] { return std::find(_ids.begin(), _ids.end(), id) != _ids.end(); });
    }
    std::vector<int> ids() {
        std::lock_guard lock(_lock);
        return _ids;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(_lock);
        return _threads;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<int> _ids;
    std::vector<std::thread::id> _threads;
};

// The worker writes the message file before it waits: proof that a job is playing.
void wait_for_file(const fs::path& path) {
    const auto end = Clock::now() + 20s;
    while (!fs::exists(path) && Clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::exists(path)) << path;
}

// "TT" at 5 WPM: 0.05 s + two 0.72 s dahs 0.72 s apart + 0.2 s, 2.41 s of playing.
constexpr const char* LONG_TEXT = "TT";
constexpr double LONG_WPM = 5;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Queues a job of 2.41 s tagged tags[0], then short ones with the other tags (ids
// 1, 2, ...), and returns once the first is playing.
void start_queue(cw::Player& player, Done& done, const std::vector<std::string>& tags) {
    player.play(LONG_TEXT, LONG_WPM, {}, 600, 0.6, done.make(1), tags[0]);
    for (std::size_t i = 1; i < tags.size(); ++i) {
        player.play("E", 40, {}, 600, 0.6, done.make(int(i) + 1), tags[i]);
    }
    wait_for_file(player.tmp() / "msg0.wav");
}

TEST(Player, TaggedStopDropsOnlyThatTagAndSparesTheJobOfAnotherTag) {
    cw::Player player(silent);
    Done done;
    start_queue(player, done, {"rx", "tx", "rx"});
    player.stop("tx");
    ASSERT_TRUE(done.wait_for(2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(done.ids(), (std::vector<int>{1, 3}));
    for (auto id : done.threads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(player.sidetone_backend(), "none");
}

TEST(Player, StopOfThePlayingTagCutsItOffWithoutItsOnDone) {
    cw::Player player(silent);
    Done done;
    const auto start = Clock::now();
    start_queue(player, done, {"tx", "rx"});
    player.stop("tx");
    ASSERT_TRUE(done.wait_for(1));
    // The rx job ran after a cut-off tx job: well before the tx job's own 2.41 s.
    EXPECT_LT(Clock::now() - start, 1500ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(done.ids(), std::vector<int>{2});
}

TEST(Player, StopWhileIdleLeavesTheNextJobToPlayNormally) {
    const std::optional<std::string> stops[] = {std::nullopt, "tx", "rx"};
    for (const auto& tag : stops) {
        cw::Player player(silent);
        Done done;
        player.stop(tag);
        player.play("E", 40, {}, 600, 0.6, done.make(1), "rx");
        EXPECT_TRUE(done.wait_for(1)) << tag.value_or("no tag");
    }
}

TEST(Player, UntaggedStopEmptiesTheQueueAndCutsTheJobPlaying) {
    cw::Player player(silent);
    Done done;
    start_queue(player, done, {"rx", "tx", "alert"});
    player.stop();
    player.play("E", 40, {}, 600, 0.6, done.make(4), "rx");
    ASSERT_TRUE(done.wait_for(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(done.ids(), std::vector<int>{4});
}

TEST(Player, EmptyTextStillPlaysItsQuarterSecondOfSilenceThenCallsOnDone) {
    cw::Player player(silent);
    Done done;
    const auto start = Clock::now();
    player.play("", 15, {}, 600, 0.6, done.make(1));
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_GE(Clock::now() - start, 240ms);
}

// Messages queued back to back are a word space apart at least (0.84 s at 10 WPM), or two
// of them read as one; a message queued after that pause starts at once.
TEST(Player, BackToBackMessagesAreAWordSpaceApart) {
    cw::Player player(silent);
    std::mutex lock;
    std::vector<Clock::time_point> ends;
    auto ended = [&] {
        std::lock_guard guard(lock);
        ends.push_back(Clock::now());
    };
    Done done;
    // "E" at 10 WPM: 0.05 s + 0.12 s + 0.2 s of playing.
    player.play("E", 10, {}, 600, 0.6, [&] {
        ended();
        done.make(1)();
    });
    player.play("E", 10, {}, 600, 0.6, [&] {
        ended();
        done.make(2)();
    });
    ASSERT_TRUE(done.wait_for(2));
    EXPECT_GE(ends[1] - ends[0], 840ms + 370ms - 20ms);

    std::this_thread::sleep_for(900ms);  // past the pause
    const auto queued = Clock::now();
    player.play("E", 10, {}, 600, 0.6, done.make(3));
    ASSERT_TRUE(done.wait_for(3));
    EXPECT_LT(Clock::now() - queued, 800ms);
}

TEST(Player, MessageFilesRotateThroughFourNames) {
    cw::Player player(silent);
    Done done;
    const char* texts[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) player.play(texts[i], 40, {}, 600, 0.6, done.make(i));
    ASSERT_TRUE(done.wait_for(5));
    EXPECT_EQ(read_bytes(player.tmp() / "msg0.wav"), cw::build_wav("E", 40).bytes);
    EXPECT_EQ(read_bytes(player.tmp() / "msg3.wav"), cw::build_wav("D", 40).bytes);
    EXPECT_FALSE(fs::exists(player.tmp() / "msg4.wav"));
    EXPECT_EQ(player.tmp().filename().string().rfind("vandrel_", 0), 0u);
    EXPECT_EQ(fs::status(player.tmp()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Player, FailuresAreLoggedAndTheWorkerGoesOn) {
    cw::Player player(silent);
    Done done;
    testing::internal::CaptureStdout();
    player.play("E", 40, {}, 600, 0.6, [] { throw std::runtime_error("boom"); });
    player.play("E", 40, {}, 600, 0.6, done.make(1));
    ASSERT_TRUE(done.wait_for(1));
    // A message that cannot be written still counts as finished: on_done runs.
    fs::remove_all(player.tmp());
    player.play("E", 40, {}, 600, 0.6, done.make(2));
    ASSERT_TRUE(done.wait_for(2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[PLAYER] on_done error: boom\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[PLAYER] error: cannot write "), std::string::npos) << out;
}

TEST(Player, CloseCutsOffThePlayingJobAndDeletesTheFolder) {
    auto player = std::make_unique<cw::Player>(silent);
    Done done;
    player->play(LONG_TEXT, LONG_WPM, {}, 600, 0.6, done.make(1));
    wait_for_file(player->tmp() / "msg0.wav");
    const auto start = Clock::now();
    player->close();
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_FALSE(fs::exists(player->tmp()));
    player->close();  // a second close does nothing
    player.reset();
    EXPECT_TRUE(done.ids().empty());
}

// A stop for "tx" that races the worker taking the next job must reach the tx job it found
// running, or none, and never the rx job taken just after it.
TEST(Player, TaggedStopRacingTheNextJobNeverReachesIt) {
    cw::Player player(silent);
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        Done done;
        player.play("", 40, {}, 600, 0.6, done.make(1), "tx");  // 0.25 s
        player.play("", 40, {}, 600, 0.6, done.make(2), "rx");
        std::this_thread::sleep_for(std::chrono::milliseconds(230 + random() % 40));
        player.stop("tx");
        ASSERT_TRUE(done.wait_for_id(2)) << "round " << round;
    }
}

}  // namespace
