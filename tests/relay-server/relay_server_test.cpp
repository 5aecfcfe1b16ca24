// The relay-server program end to end: started on 127.0.0.1 with a temporary database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>

#include "eventually.h"
#include "listening_process.h"
#include "scratch_dir.h"

namespace {

using test_support::RelayServerProcess;

// The bucket id is 16 lowercase hex digits between "/e/" and a slash; requests append "send",
// "messages" or "health".
const std::string BUCKET = "/e/00112233aabbccdd/";

class RelayServerTest : public ::testing::Test {
protected:
    // Runs the server binary on a free port with its database in the scratch folder and connects a
    // client to the port it printed; calling it again replaces both, which the restart test relies
    // on.
    void start(std::vector<std::string> extra = {}) {
        server = std::make_unique<RelayServerProcess>(RELAY_SERVER_BIN, dir / "relay.db",
                                                      std::move(extra));
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port);
    }
    // The token travels in the X-HV-Token header; by default the post goes to the bucket's send
    // path.
    httplib::Result post(const std::string& token, const std::string& body,
                         const std::string& path = BUCKET + "send") {
        return client->Post(path, {{"X-HV-Token", token}}, body, "application/json");
    }
    httplib::Result get(const std::string& token, const std::string& path) {
        return client->Get(path, {{"X-HV-Token", token}});
    }

    ScratchDir dir;
    std::unique_ptr<RelayServerProcess> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(RelayServerTest, ServesTheThreePathsAndLogsEachRequestWithoutTokenOrBucket) {
    start();
    EXPECT_EQ(server->address, "127.0.0.1:" + std::to_string(server->port));
    EXPECT_TRUE(std::filesystem::exists(dir / "relay.db"));
    const std::string token = "5ecre7t0ken5ecre7t0ken5ecre7t0ke";

    auto sent = post(token, R"({"station":"Aid 1","events":["v1|a","hb1|b"]})");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200);
    EXPECT_EQ(sent->get_header_value("Content-Type"), "application/json");

    auto lines = get(token, BUCKET + "messages?since=0&station=Finish");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->body,
              R"({"cursor":2,"messages":[{"cursor":1,"line":"v1|a","station":"Aid 1"},)"
              R"({"cursor":2,"line":"hb1|b","station":"Aid 1"}],"more":false})");
    // "Aid%201" decodes to the station "Aid 1", whose own lines are skipped while the cursor still
    // reaches 2.
    auto own = get(token, BUCKET + "messages?since=0&station=Aid%201");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->body, R"({"cursor":2,"messages":[],"more":false})");
    auto health = get(token, BUCKET + "health");
    ASSERT_TRUE(health);
    // The two stations are "Aid 1", which posted, and "Finish", which read.
    EXPECT_EQ(health->body, R"({"ok":true,"station_count":2})");

    // The log is collected in the background, so the test waits for one line per request made so
    // far.
    ASSERT_TRUE(test_support::eventually([&] { return server->log().size() >= 4; }));
    // A station id cannot forge a log line.
    get(token, BUCKET + "messages?since=0&station=X%0A127.0.0.1%20GET%20forged");
    ASSERT_TRUE(test_support::eventually([&] { return server->log().size() >= 5; }));
    const auto log = server->log();
    const auto logged = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(),
                           [&](const auto& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("127.0.0.1 'POST' '/e/#"));
    EXPECT_TRUE(logged("/send' 200"));
    EXPECT_TRUE(logged("since='0' station='Aid 1' 200"));
    // The newline is logged escaped as \x0a, so no log line begins with the forged text.
    EXPECT_TRUE(logged(R"(station='X\x0a127.0.0.1 GET forged')"));
    for (const auto& line : log) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("00112233aabbccdd"), std::string::npos) << line;
        EXPECT_NE(line.rfind("127.0.0.1 GET forged", 0), 0u) << line;
    }
    // After SIGTERM the server exits with status 0.
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(RelayServerTest, AnswersEveryRefusalWithAJsonError) {
    // A body limit of 200 bytes makes the 400-byte post below answer 413.
    start({"--max-body", "200"});
    ASSERT_EQ(post("right", R"({"station":"A","events":[]})")->status, 200);

    struct Case {
        const char* name;
        httplib::Result result;
        int status;
    };
    // The requests run in order while the array is built, all after "right" has been bound.
    const Case cases[] = {
        {"wrong token", post("wrong", R"({"station":"A","events":["v1|x"]})"), 403},
        {"no token", client->Get(BUCKET + "health"), 401},
        {"not JSON", post("right", "station=A"), 400},
        {"bad cursor", get("right", BUCKET + "messages?since=-4&station=A"), 400},
        {"bad bucket", get("right", "/e/NOT-A-BUCKET/health"), 404},
        {"unknown path", get("right", "/index.html"), 404},
        {"too large", post("right", std::string(400, ' ')), 413},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.result) << c.name;
        EXPECT_EQ(c.result->status, c.status) << c.name;
        // Every refusal, whatever its status, has a body that begins with an "error" field.
        EXPECT_EQ(c.result->body.rfind(R"({"error":")", 0), 0u) << c.name << ": " << c.result->body;
    }
    // The refused post stored nothing.
    EXPECT_EQ(get("right", BUCKET + "messages?since=0&station=B")->body,
              R"({"cursor":0,"messages":[],"more":false})");
}

TEST_F(RelayServerTest, HoldsAClientToItsRate) {
    // Two requests per second; each refusal must be a 429 with a JSON error body.
    start({"--rate-limit", "2"});
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        auto result = get("t", BUCKET + "health");
        ASSERT_TRUE(result);
        if (result->status == 429) {
            ++refused;
            EXPECT_EQ(result->body.rfind(R"({"error":")", 0), 0u);
        }
    }
    EXPECT_GE(refused, 6);  // a burst of 4 and 2 per second, in well under 3 s
}

TEST_F(RelayServerTest, KeepsLinesAndTokenAcrossARestart) {
    start();
    ASSERT_EQ(post("right", R"({"station":"A","events":["v1|kept"]})")->status, 200);
    server->stop();
    // The second start opens the same database file.
    start();
    EXPECT_EQ(post("wrong", R"({"station":"A","events":["v1|x"]})")->status, 403);
    ASSERT_EQ(post("right", R"({"station":"A","events":["v1|next"]})")->status, 200);
    // The line kept across the restart still has id 1, and the new one follows at 2.
    EXPECT_EQ(get("right", BUCKET + "messages?since=0&station=B")->body,
              R"({"cursor":2,"messages":[{"cursor":1,"line":"v1|kept","station":"A"},)"
              R"({"cursor":2,"line":"v1|next","station":"A"}],"more":false})");
}

// The constructor throws std::runtime_error when the program exits without printing its listening
// line, both for an unaccepted option and for a database in a folder that does not exist.
TEST(RelayServerStart, RefusesABadCommandLineOrDatabase) {
    ScratchDir dir;
    EXPECT_THROW(RelayServerProcess(RELAY_SERVER_BIN, dir / "r.db", {"--cert", "c.pem"}),
                 std::runtime_error);
    EXPECT_THROW(RelayServerProcess(RELAY_SERVER_BIN, dir / "missing" / "r.db"),
                 std::runtime_error);
}

}  // namespace
