// MeshChatTransport against a MeshChat-compatible server on 127.0.0.1. Serial: the batching
// cases measure when posts leave.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "eventually.h"
#include "line_collector.h"
#include "meshchat_test_server.h"
#include "transports/meshchat_transport.h"

namespace {

using mesh_sync::MeshChatOptions;
using mesh_sync::MeshChatTransport;
using meshchat_test::Clock;
using meshchat_test::MeshChatTestServer;
using test_support::eventually;

// Converts the gap to a fractional count of seconds so that tolerances such as 0.9 compare
// directly. The result is negative when `to` comes before `from`.
double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Splits on every newline and always keeps the tail, so "a\nb" gives {"a", "b"}, "a\n" gives {"a",
// ""} and an empty text gives one empty line. It is used to compare a batched post's message with
// the lines that were sent.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Both bounds are included: numbered("x", 1, 3) gives x1, x2, x3. A `from` above `to` gives an
// empty list.
std::vector<std::string> numbered(const std::string& stem, int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back(stem + std::to_string(i));
    return lines;
}

// Each test gets a fresh server and collector. transport() connects the new transport's on_receive
// to the collector, and the caller still has to call start().
class MeshChatTest : public ::testing::Test {
protected:
    std::unique_ptr<MeshChatTransport> transport(mesh_sync::HttpTiming timing,
                                                 std::string call_sign = "KD9XYZ") {
        // The server URL is padded with blanks. Every fixture test reaches the server, so the
        // transport must trim them.
        auto made = std::make_unique<MeshChatTransport>(MeshChatOptions{
            .url = "  " + server.url() + " ", .call_sign = call_sign, .timing = timing});
        made->on_receive = received.sink();
        return made;
    }

    // The transport is a local of the test body, so it is destroyed before these members and the
    // server outlives it.
    MeshChatTestServer server;
    LineCollector received;
};

TEST(MeshChatSettings, DefaultsAndTheNodeHost) {
    MeshChatTransport plain;
    EXPECT_EQ(plain.url, "http://localnode.local.mesh:8080/cgi-bin/meshchat");
    EXPECT_EQ(plain.call_sign, "HALVICK");
    EXPECT_FALSE(plain.wants_heartbeat);
    EXPECT_EQ(plain.poll, 5.0);
    EXPECT_EQ(plain.batch_max, 25u);
    EXPECT_EQ(plain.batch_wait, 10.0);
    EXPECT_EQ(plain.timeout, 8.0);

    MeshChatTransport own_node({.call_sign = " W1AW ",
                                .node_host = "kd9xyz-hap.local.mesh",
                                .timing = {.poll = 0, .batch_max = -3, .batch_wait = 2.5}});
    EXPECT_EQ(own_node.url, "http://kd9xyz-hap.local.mesh:8080/cgi-bin/meshchat");
    EXPECT_EQ(own_node.call_sign, "W1AW");
    EXPECT_EQ(own_node.poll, 5.0);
    EXPECT_EQ(own_node.batch_max, 25u);
    EXPECT_EQ(own_node.batch_wait, 2.5);
}

// batch_max defaults to 25, so the 25th send fills the batch and posts on the caller's thread.
// That is why posts are read below without waiting.
TEST_F(MeshChatTest, AFullBatchLeavesAtOnceOnTheSendersThreadAsOneFormPost) {
    auto mc = transport({.poll = 30, .batch_wait = 1.0});
    mc->start();
    const auto lines = numbered("v1|Aid & Co|", 1, 25);
    for (const auto& line : lines) mc->send(line);
    mc->send("");  // ignored

    // The empty send added nothing, since exactly one post with the 25 lines is expected.
    const auto posts = server.posts();  // no waiting: the 25th send posted before it returned
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(split(posts[0].message), lines);
    EXPECT_EQ(posts[0].call_sign, "KD9XYZ");
    EXPECT_NEAR(std::stod(posts[0].epoch), static_cast<double>(std::time(nullptr)), 5.0);
    // The four fields in order, every reserved byte percent-encoded.
    EXPECT_EQ(posts[0].body.rfind("action=send_message&message=v1%7CAid%20%26%20Co%7C1%0Av1", 0),
              0u);
    EXPECT_NE(posts[0].body.find("&call_sign=KD9XYZ&epoch="), std::string::npos);

    mc->send("v1|26th");  // waits for the send thread, batch_wait after the post
    // Right after the send the 26th line has not been posted. It arrives no sooner than about
    // batch_wait (1.0 s, with 0.1 s slack) after the first post.
    EXPECT_EQ(server.posts().size(), 1u);
    ASSERT_TRUE(eventually([&] { return server.posts().size() == 2; }, 5));
    const auto second = server.posts()[1];
    EXPECT_EQ(second.message, "v1|26th");
    EXPECT_GE(seconds_between(posts[0].at, second.at), 0.9);
}

TEST_F(MeshChatTest, ALineAfterAQuietSpellLeavesAtTheNextTickAndTheNextWaitsForBatchWait) {
    const double wait = 1.5;
    auto mc = transport({.poll = 30, .batch_wait = wait});
    mc->start();
    // This sleep is longer than batch_wait, so no recent flush holds back the first line.
    std::this_thread::sleep_for(std::chrono::duration<double>(wait + 0.1));  // quiet spell

    const auto sent = Clock::now();
    mc->send("v1|first");
    ASSERT_TRUE(eventually([&] { return server.posts().size() == 1; }, 5));
    const auto first = server.posts()[0];
    EXPECT_EQ(first.message, "v1|first");
    // With wait 1.5, the second line may not arrive before 1.45 s after `sent`. It must arrive by
    // 1.5 + 0.5 + 0.3 = 2.3 s after the first arrival.
    EXPECT_LE(seconds_between(sent, first.at), 0.5 + 0.3);  // one tick, and some load

    mc->send("v1|second");  // soon after the flush: held until batch_wait after it
    ASSERT_TRUE(eventually([&] { return server.posts().size() == 2; }, 5));
    const auto second = server.posts()[1];
    ASSERT_EQ(second.message, "v1|second") << "the post measured carries the second line";
    // The wait counts from the flush, which came after `sent`, and not from the first post's
    // arrival, which a slow post (a sanitizer build) can put close to the second.
    EXPECT_GE(seconds_between(sent, second.at), wait - 0.05);
    EXPECT_LE(seconds_between(first.at, second.at), wait + 0.5 + 0.3);
    // There is no third post, so each line left exactly once.
    EXPECT_EQ(server.posts().size(), 2u);
}

// A line queued while the post before it is still out does not follow that post at once: it
// waits for batch_wait like any other.
TEST_F(MeshChatTest, ALineQueuedWhileAPostIsOutWaitsForBatchWait) {
    const double wait = 1.5;
    auto mc = transport({.poll = 30, .batch_wait = wait});
    mc->start();
    std::this_thread::sleep_for(std::chrono::duration<double>(wait + 0.1));  // quiet spell
    // The server holds each post 1 s before recording it, so posts stay out long enough to queue a
    // line behind them.
    server.post_delay = 1.0;

    mc->send("v1|first");  // leaves at the next tick and hangs at the server for 1 s
    // At 700 ms the first post has left at its tick but is still held by the server. The assertion
    // below confirms that.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(server.posts().empty()) << "the first post is still out";
    mc->send("v1|second");
    ASSERT_TRUE(eventually([&] { return server.posts().size() == 2; }, 6));
    const auto posts = server.posts();
    EXPECT_EQ(posts[0].message, "v1|first");
    ASSERT_EQ(posts[1].message, "v1|second");
    // Both posts are held 1 s at the server, so their arrivals are as far apart as their
    // departures.
    EXPECT_GE(seconds_between(posts[0].at, posts[1].at), wait - 0.05);
}

// With batch_max 3, the third early send posts on the async thread and blocks about 0.4 s before
// the server answers 500. The failed three lines go back to the front, so the retry carries early1
// to early3 and then the late lines, in order.
TEST_F(MeshChatTest, AFailedPostGoesBackToTheFrontAheadOfLinesQueuedMeanwhile) {
    auto mc = transport({.poll = 30, .batch_max = 3, .batch_wait = 1.0});
    mc->start();
    server.fail_posts = true;
    server.post_delay = 0.4;
    // Run off the test thread because the third send blocks for the whole post. This lets the late
    // lines be queued while that post hangs.
    auto full_batch = std::async(std::launch::async, [&] {
        for (const auto& line : numbered("v1|early", 1, 3)) mc->send(line);
    });
    // 100 ms falls inside the 0.4 s delay, so the late sends overlap the failing post.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));        // the post now hangs
    for (const auto& line : numbered("v1|late", 1, 2)) mc->send(line);  // while the post hangs
    full_batch.get();
    EXPECT_NE(mc->last_error().find("HTTP 500"), std::string::npos) << mc->last_error();

    server.fail_posts = false;
    server.post_delay = 0.0;
    ASSERT_TRUE(eventually([&] { return server.posts().size() >= 2; }, 5));
    const auto posts = server.posts();
    // The server records a refused post too, so the first entry is the failed batch and the second
    // is the retry.
    EXPECT_TRUE(posts[0].refused);
    EXPECT_EQ(
        split(posts[1].message),
        (std::vector<std::string>{"v1|early1", "v1|early2", "v1|early3", "v1|late1", "v1|late2"}));
    EXPECT_FALSE(posts[1].refused);
    // A good post does not clear the error; only a good poll does.
    EXPECT_FALSE(mc->last_error().empty());
}

// Only the lines shown as expected reach on_receive. The unmarked chat text is dropped, and the
// trailing "\r" before the heartbeat line is stripped. A repeated id, a missing id, a message
// without text and a non-object entry all deliver nothing, while a numeric id is accepted.
TEST_F(MeshChatTest, DeliversMarkedLinesOnceForEachMessageId) {
    server.add_message(
        {{"id", "a1b2c3d4"},
         {"message", "v1|A|1|1700000000|7|Aid||||\n  just chatting  \r\nhb1|A|1|0917db68"},
         {"call_sign", "W1AW"}});
    server.add_message({{"id", "a1b2c3d4"}, {"message", "v1|A|2|duplicate id"}});
    server.add_message({{"message", "v1|no id"}});
    server.add_message({{"id", 77}, {"message", "chat1|A|B|m1|numeric id"}});
    server.add_message({{"id", "e5f6a7b8"}});  // no text
    server.add_message("not an object");
    auto mc = transport({.poll = 0.05});
    mc->start();
    // Waiting for at least four polls shows that the duplicate filter holds across polls, not just
    // within one.
    ASSERT_TRUE(eventually([&] { return server.reads("messages") >= 4; }));
    EXPECT_EQ(received.lines(),
              (std::vector<std::string>{"v1|A|1|1700000000|7|Aid||||", "hb1|A|1|0917db68",
                                        "chat1|A|B|m1|numeric id"}));
    EXPECT_TRUE(mc->last_error().empty());
}

TEST_F(MeshChatTest, ReadsSyncStatusOnTheFirstPollAndEverySixthAfter) {
    server.set_peers({{{"node", "KD9XYZ-hap"}, {"epoch", 1700000100}},
                      {{"node", "W1AW-node"}, {"epoch", "1700000200"}},
                      {{"node", "N0CALL"}},
                      {{"node", ""}, {"epoch", 5}}});
    auto mc = transport({.poll = 0.05});
    mc->start();
    // peer_count counts all four entries, including the one with an empty node.
    ASSERT_TRUE(eventually([&] { return mc->peer_count() == 4; }));
    ASSERT_TRUE(eventually([&] { return server.reads("messages") >= 14; }));
    mc->stop();
    const int polls = server.reads("messages");
    const int status = server.reads("sync_status");
    // After n polls, about ceil(n/6) = (n + 5) / 6 status reads are expected. For 14 polls that is
    // 3 (polls 1, 7 and 13). One fewer is allowed in case stop lands between a poll and its status
    // read.
    EXPECT_GE(status, (polls + 5) / 6 - 1);
    EXPECT_LE(status, (polls + 5) / 6);

    const auto peers = mc->sync_peers();
    // sync_peers drops the entry with an empty node. It reads an epoch given either as a number or
    // as a string, and uses 0 when the epoch is absent.
    EXPECT_EQ(peers, (std::vector<std::pair<std::string, std::int64_t>>{
                         {"KD9XYZ-hap", 1700000100}, {"W1AW-node", 1700000200}, {"N0CALL", 0}}));
}

TEST_F(MeshChatTest, AFailedPollSetsLastErrorUntilAGoodOne) {
    server.broken_reads = true;
    server.set_peers({{{"node", "X"}}});
    auto mc = transport({.poll = 0.05});
    mc->start();
    ASSERT_TRUE(eventually([&] { return !mc->last_error().empty(); }));
    // Failed reads leave no peers behind.
    EXPECT_EQ(mc->peer_count(), 0);
    EXPECT_TRUE(mc->sync_peers().empty());
    server.broken_reads = false;
    // Only a successful poll clears the error again.
    ASSERT_TRUE(eventually([&] { return mc->last_error().empty(); }));
}

TEST_F(MeshChatTest, StopPostsWhatIsStillQueued) {
    // A 60 s batch_wait and a 30 s poll keep the line queued.
    auto mc = transport({.poll = 30, .batch_wait = 60});
    mc->start();
    mc->send("v1|left over");
    EXPECT_TRUE(server.posts().empty());
    // stop has to post the queued line before it returns, because the posts are read right after
    // without waiting.
    mc->stop();
    const auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, "v1|left over");
}

// Blanks are not padded here. The server counts a messages read only if the action is joined to
// the existing query, and no error may be recorded.
TEST_F(MeshChatTest, AnUrlWithAQueryGetsTheActionAppended) {
    MeshChatTransport mc({.url = server.url() + "?channel=race", .timing = {.poll = 0.05}});
    mc.start();
    ASSERT_TRUE(eventually([&] { return server.reads("messages") >= 1; }));
    EXPECT_TRUE(mc.last_error().empty()) << mc.last_error();
}

}  // namespace
