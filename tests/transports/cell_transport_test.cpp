// CellTransport against the real relay-server (temporary database, 127.0.0.1), over HTTP and
// HTTPS, and against relays that answer badly.
#include "transports/cell_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <mutex>

#include "eventually.h"
#include "line_collector.h"
#include "listening_process.h"
#include "scratch_dir.h"
#include "self_signed_certificate.h"
#include "transports/http_client.h"

namespace {

using mesh_sync::CellOptions;
using mesh_sync::CellTransport;
using test_support::eventually;
using test_support::RelayServerProcess;

// Short poll and batch wait and a small batch keep the live-relay tests quick; tests that need a
// queue to build up set their own timing.
constexpr mesh_sync::HttpTiming FAST{.poll = 0.1, .batch_max = 25, .batch_wait = 0.2};

// Every Station shares one agency and event, so all derive the same bucket and token and read each
// other's lines.
struct Station {
    Station(const std::string& url, const std::string& station, std::string ca_file = {})
        : cell({.agency = "NPS",
                .event = "Spring Relay 2025",
                .station = station,
                .url = url,
                .ca_file = std::move(ca_file),
                .timing = FAST}) {
        cell.on_receive = received.sink();
    }
    // Declared before cell, so it is built first and destroyed last, after the transport whose
    // on_receive writes into it.
    LineCollector received;
    CellTransport cell;
};

class CellRelayTest : public ::testing::Test {
protected:
    ScratchDir dir;
    // Declared after dir, so the relay stops before its scratch directory goes; the unique_ptr
    // lets a test stop it and start another on the same or a new database.
    std::unique_ptr<RelayServerProcess> relay =
        std::make_unique<RelayServerProcess>(RELAY_SERVER_BIN, dir / "relay.db");
};

TEST_F(CellRelayTest, TwoStationsExchangeLinesWithoutEcho) {
    // The trailing slash and blanks are deliberate: the checks below expect base and station to
    // come out trimmed.
    Station aid(relay->url() + "/", " Aid 1 ");
    Station finish(relay->url(), "Finish");
    EXPECT_EQ(aid.cell.station, "Aid 1");
    EXPECT_EQ(aid.cell.base, relay->url());
    EXPECT_TRUE(aid.cell.wants_heartbeat);
    EXPECT_EQ(aid.cell.max_line_bytes(), 4096u);
    EXPECT_FALSE(aid.cell.online());
    aid.cell.start();
    finish.cell.start();

    // Aid's own lines must not come back to it, and the last line, with no known prefix, must not
    // reach finish, which ends with exactly two lines.
    aid.cell.send("v1|Aid 1|1|1700000000|12|Aid 1|08:00|||");
    aid.cell.send("chat1|Aid 1|Finish|m1|caf\xC3\xA9 ready");
    finish.cell.send("hb1|Finish|4|0917db68");
    aid.cell.send("not a sync line");

    ASSERT_TRUE(eventually(
        [&] { return finish.received.lines().size() >= 2 && aid.received.lines().size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // room for an echo to show
    EXPECT_EQ(finish.received.lines(),
              (std::vector<std::string>{"v1|Aid 1|1|1700000000|12|Aid 1|08:00|||",
                                        "chat1|Aid 1|Finish|m1|caf\xC3\xA9 ready"}));
    EXPECT_EQ(aid.received.lines(), (std::vector<std::string>{"hb1|Finish|4|0917db68"}));
    EXPECT_TRUE(aid.cell.online());
    EXPECT_TRUE(aid.cell.last_error().empty()) << aid.cell.last_error();
    EXPECT_EQ(aid.cell.cursor(), 4);
    ASSERT_TRUE(eventually([&] { return aid.cell.station_count() == 2; }, 5));

    // The token is sent only in a header, so the relay's log must never contain it.
    for (const auto& line : relay->log()) {
        EXPECT_EQ(line.find("6b91d2802136bd410fd50f0c41fd6430"), std::string::npos) << line;
    }
}

TEST_F(CellRelayTest, ARestartedStationCatchesUpFromCursorZero) {
    Station aid(relay->url(), "Aid 1");
    aid.cell.start();
    for (int i = 1; i <= 3; ++i) aid.cell.send("v1|Aid 1|" + std::to_string(i) + "|1|1|t|||1|");
    {
        // This Finish is destroyed at the block's end; the one made after the restart is a new
        // transport starting at cursor 0, so it reads all three lines again from the kept
        // database.
        Station finish(relay->url(), "Finish");
        finish.cell.start();
        ASSERT_TRUE(eventually([&] { return finish.received.lines().size() == 3; }));
    }
    // The relay restarts too, on the same database.
    relay->stop();
    relay = std::make_unique<RelayServerProcess>(RELAY_SERVER_BIN, dir / "relay.db");
    Station finish_again(relay->url(), "Finish");
    finish_again.cell.start();
    ASSERT_TRUE(eventually([&] { return finish_again.received.lines().size() == 3; }));
    EXPECT_EQ(finish_again.received.lines()[0], "v1|Aid 1|1|1|1|t|||1|");
    EXPECT_EQ(finish_again.cell.cursor(), 3);
}

// A long outage queues more lines than one post may carry, and one line no post can carry.
TEST_F(CellRelayTest, AnOutageQueueDrainsInOrderWithAnOverlongLineSetAside) {
    // Port and URL are read before stopping, so the relay can return at the very address the
    // transport still uses.
    const std::string port = std::to_string(relay->port);
    const std::string url = relay->url();
    relay->stop();
    ::testing::internal::CaptureStderr();
    CellTransport aid({.agency = "NPS",
                       .event = "Spring Relay 2025",
                       .station = "Aid 1",
                       .url = url,
                       .timing = {.poll = 30, .batch_max = 20'000, .batch_wait = 0.2}});
    aid.start();
    std::vector<std::string> expected;
    std::size_t overlong = 0;
    for (int i = 1; i <= 10'001; ++i) {
        std::string line = "v1|Aid 1|" + std::to_string(i) + "|1700000000|" + std::to_string(i) +
                           "|Aid 1|08:00|||1|";
        if (i == 5'000) {
            line += std::string(4'100, 'x');
            overlong = line.size();
        } else {
            expected.push_back(line);
        }
        aid.send(line);
    }
    // A non-empty error shows the transport has tried the stopped relay at least once before it
    // returns.
    ASSERT_TRUE(eventually([&] { return !aid.last_error().empty(); }));

    // Same database and, through --listen, the same port, so the queued transport reaches it
    // without any change.
    relay = std::make_unique<RelayServerProcess>(
        RELAY_SERVER_BIN, dir / "relay.db",
        std::vector<std::string>{"--listen", "127.0.0.1:" + port});
    Station finish(relay->url(), "Finish");
    finish.cell.start();
    // A longer wait of 30, since over 10,000 queued lines must drain before finish has them all.
    EXPECT_TRUE(eventually([&] { return finish.received.lines().size() >= expected.size(); }, 30));
    aid.stop();
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(finish.received.lines(), expected);
    std::size_t notes = 0;
    // Advancing one byte past each match counts every occurrence and ends once find returns npos.
    for (std::size_t at = 0; (at = diagnostics.find("set aside", at)) != std::string::npos; ++at) {
        ++notes;
    }
    EXPECT_EQ(notes, 1u) << diagnostics;
    EXPECT_NE(diagnostics.find(std::to_string(overlong) + " bytes"), std::string::npos)
        << diagnostics;
}

// The relay comes back on a fresh database while both stations run: the reader's cursor is
// beyond every id there, and the relay sends it back to the start.
TEST_F(CellRelayTest, ARelayWhoseDatabaseWasReplacedIsReadFromItsStart) {
    const std::string port = std::to_string(relay->port);
    Station aid(relay->url(), "Aid 1");
    Station finish(relay->url(), "Finish");
    aid.cell.start();
    finish.cell.start();
    for (int i = 1; i <= 5; ++i) aid.cell.send("v1|Aid 1|" + std::to_string(i) + "|1|1|t|||1|");
    ASSERT_TRUE(eventually([&] { return finish.received.lines().size() == 5; }));
    ASSERT_EQ(finish.cell.cursor(), 5);

    ::testing::internal::CaptureStderr();
    relay->stop();
    // A new database file, whose ids start again from 1 while finish's cursor still stands at 5.
    relay = std::make_unique<RelayServerProcess>(
        RELAY_SERVER_BIN, dir / "replaced.db",
        std::vector<std::string>{"--listen", "127.0.0.1:" + port});
    for (int i = 6; i <= 7; ++i) aid.cell.send("v1|Aid 1|" + std::to_string(i) + "|1|1|t|||1|");
    EXPECT_TRUE(eventually([&] { return finish.received.lines().size() == 7; }, 20));
    // A cursor of 2 after the two new lines shows finish read the replaced relay from its start,
    // not from 5.
    EXPECT_TRUE(eventually([&] { return finish.cell.cursor() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // more polls, no more notes
    aid.cell.stop();
    finish.cell.stop();
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(finish.received.lines().back(), "v1|Aid 1|7|1|1|t|||1|");
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = diagnostics.find("went back", at)) != std::string::npos; ++at) {
        ++notes;
    }
    EXPECT_EQ(notes, 2u) << diagnostics;  // one from each station
}

TEST_F(CellRelayTest, AWrongTokenIsRefused) {
    Station aid(relay->url(), "Aid 1");
    aid.cell.start();
    aid.cell.send("v1|x");
    ASSERT_TRUE(eventually([&] { return aid.cell.online() && aid.cell.cursor() >= 1; }));

    // A hand-built poll on the real bucket with a token other than the event's must fail with 403,
    // and the error text must not echo that token.
    mesh_sync::HttpRequest forged;
    forged.url = relay->url() + "/e/" + aid.cell.bucket + "/messages?since=0&station=Spy";
    forged.headers = {"X-HV-Token: 00000000000000000000000000000000"};
    try {
        mesh_sync::http_fetch(forged);
        FAIL() << "a wrong token was let in";
    } catch (const mesh_sync::HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("HTTP 403"), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("000000000000"), std::string::npos);
    }
    // Another event's stations derive another bucket and token and never see these lines.
    CellTransport other({.agency = "NPS",
                         .event = "Fall Relay",
                         .station = "Spy",
                         .url = relay->url(),
                         .timing = FAST});
    LineCollector spied;
    other.on_receive = spied.sink();
    other.start();
    // Being online means a poll succeeded, so an empty collector then shows the other event's
    // bucket held none of aid's lines.
    ASSERT_TRUE(eventually([&] { return other.online(); }));
    EXPECT_EQ(spied.lines().size(), 0u);
}

// A relay that the test can make answer well, with a 500, or with something that is not JSON.
class BrokenRelay {
public:
    // Each handler reads mode under _mutex, so set() from the test thread and the server's handler
    // threads don't race.
    BrokenRelay() {
        _server.Get(R"(/e/([0-9a-f]+)/messages)", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            std::lock_guard lock(_mutex);
            _seen.push_back(request);
            if (mode == "good") {
                // The good answer mixes a padded line, an entry without "line" and an unknown
                // line; only "v1|relay|1", trimmed, is expected, with cursor 7.
                response.set_content(R"({"messages":[{"line":" v1|relay|1 "},{"nothing":1},)"
                                     R"({"line":"junk"}],"cursor":7})",
                                     "application/json");
            } else if (mode == "500") {
                response.status = 500;
                response.set_content(R"({"error":"database is locked"})", "application/json");
            } else if (mode == "wrong kinds") {
                // Valid JSON of the wrong shape, with a string cursor: the whole answer must be
                // refused, so "v1|bad" is never delivered.
                response.set_content(R"({"messages":[{"line":"v1|bad"}],"cursor":"soon"})",
                                     "application/json");
            } else {
                response.set_content("<html>captive portal</html>", "text/html");
            }
        });
        _server.Post(R"(/e/([0-9a-f]+)/send)",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         std::lock_guard lock(_mutex);
                         _seen.push_back(request);
                         if (mode == "good") {
                             response.set_content(R"({"ok":true})", "application/json");
                         } else {
                             response.set_content("OK", "text/plain");  // not JSON: a failed post
                         }
                     });
        _server.Get(R"(/e/([0-9a-f]+)/health)",
                    [](const httplib::Request&, httplib::Response& response) {
                        // station_count comes as a string; the test expects the transport to read
                        // it as 3.
                        response.set_content(R"({"station_count":"3"})", "application/json");
                    });
        // Binding first fixes the port before url() is used; the loop waits until the listening
        // thread actually runs.
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes listen_after_bind return, so the join can finish.
    ~BrokenRelay() {
        _server.stop();
        _thread.join();
    }
    // Returns a copy taken under the lock, since handlers append from the server's threads.
    std::vector<httplib::Request> seen() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    void set(std::string next) {
        std::lock_guard lock(_mutex);
        mode = std::move(next);
    }

    int port = 0;

private:
    std::string mode = "good";
    httplib::Server _server;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<httplib::Request> _seen;
};

// Each bad mode must clear online and set an error while keeping cursor 7; the good mode must then
// restore online before the next mode.
TEST(CellBadRelay, BadAnswersLeaveTheCursorAndClearOnline) {
    BrokenRelay relay;
    Station aid(relay.url(), "Aid 1");
    aid.cell.start();
    ASSERT_TRUE(eventually([&] { return aid.cell.cursor() == 7 && aid.cell.online(); }));
    EXPECT_EQ(aid.received.lines(), (std::vector<std::string>{"v1|relay|1"}));
    EXPECT_TRUE(eventually([&] { return aid.cell.station_count() == 3; }));  // read after the poll

    for (const char* mode : {"500", "not json", "wrong kinds"}) {
        relay.set(mode);
        ASSERT_TRUE(eventually([&] { return !aid.cell.online(); })) << mode;
        EXPECT_FALSE(aid.cell.last_error().empty()) << mode;
        EXPECT_EQ(aid.cell.cursor(), 7) << mode;
        relay.set("good");
        ASSERT_TRUE(eventually([&] { return aid.cell.online(); })) << mode;
    }
    // The bad "wrong kinds" answer delivered nothing either.
    for (const auto& line : aid.received.lines()) EXPECT_EQ(line, "v1|relay|1");
}

TEST(CellBadRelay, RequestsCarryTheTokenOnlyInItsHeaderAndPostsAreRequeued) {
    BrokenRelay relay;
    relay.set("not json");
    // The slash and space in the station name test percent-encoding; the long poll and wait with a
    // batch of 2 mean posts happen only when two lines are queued, as the checks right after send
    // rely on.
    CellTransport cell({.agency = "NPS",
                        .event = "Spring Relay 2025",
                        .station = "Aid 1/2",
                        .url = relay.url(),
                        .timing = {.poll = 30, .batch_max = 2, .batch_wait = 30}});
    cell.start();
    cell.send("v1|caf\xC3\xA9");
    cell.send("hb1|x");  // a full batch: posted now, refused (not JSON), requeued
    EXPECT_FALSE(cell.online());
    EXPECT_NE(cell.last_error().find("not JSON"), std::string::npos) << cell.last_error();
    relay.set("good");
    cell.send("chat1|third");  // full again: all three leave, in order
    EXPECT_TRUE(cell.online());
    EXPECT_TRUE(cell.last_error().empty());

    ASSERT_TRUE(eventually([&] {
        const auto seen = relay.seen();
        return std::any_of(seen.begin(), seen.end(),
                           [](const auto& r) { return r.method == "GET"; });
    }));
    std::vector<httplib::Request> posts, polls;
    for (const auto& request : relay.seen()) {
        (request.method == "POST" ? posts : polls).push_back(request);
    }
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].body,
              R"({"station":"Aid 1/2","events":["v1|caf\u00e9","hb1|x","chat1|third"]})");
    // Same agency and event as the relay_ids test, so the same bucket and token appear here.
    EXPECT_EQ(posts[1].path, "/e/19d13be845dafcb3/send");
    EXPECT_EQ(posts[1].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(posts[1].get_header_value("Connection"), "close");
    EXPECT_EQ(posts[1].get_header_value("X-HV-Token"), "6b91d2802136bd410fd50f0c41fd6430");

    const auto& poll = polls.front();
    EXPECT_EQ(poll.target, "/e/19d13be845dafcb3/messages?since=0&station=Aid%201%2F2");
    EXPECT_EQ(poll.get_header_value("X-HV-Token"), "6b91d2802136bd410fd50f0c41fd6430");
    // Polls are GETs with no body, so they carry no Content-Type.
    EXPECT_FALSE(poll.has_header("Content-Type"));
}

TEST(CellHttps, VerifiesTheRelayCertificate) {
    ScratchDir dir;
    // Two self-signed certificates: the relay serves "relay", and stations trusting it get
    // through.
    const auto [cert, key] = test_support::make_self_signed_certificate(dir.path(), "relay");
    const std::string stranger =
        test_support::make_self_signed_certificate(dir.path(), "stranger").cert;
    RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db", {"--cert", cert, "--key", key});
    const std::string url = relay.url("https");

    Station aid(url, "Aid 1", cert);
    Station finish(url, "Finish", cert);
    aid.cell.start();
    finish.cell.start();
    aid.cell.send("v1|over tls");
    ASSERT_TRUE(eventually([&] { return finish.received.lines().size() == 1; }));
    EXPECT_TRUE(aid.cell.online());

    // An empty CA file trusts nothing given, and the stranger certificate doesn't match; both must
    // fail with a certificate error and receive nothing.
    for (const std::string& trusted : {std::string(), stranger}) {
        Station doubter(url, "Doubter", trusted);
        doubter.cell.start();
        ASSERT_TRUE(eventually([&] { return !doubter.cell.last_error().empty(); }));
        EXPECT_FALSE(doubter.cell.online());
        EXPECT_NE(doubter.cell.last_error().find("certificate"), std::string::npos)
            << doubter.cell.last_error();
        EXPECT_EQ(doubter.received.lines().size(), 0u);
    }
}

}  // namespace
