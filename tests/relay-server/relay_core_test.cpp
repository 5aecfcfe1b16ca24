// The relay's storage, request rules and rate limit, without a network.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <variant>

#include "rate_limiter.h"
#include "relay_api.h"
#include "scratch_dir.h"
#include "server_options.h"

namespace {

using namespace relay;

// Sets every byte of the hash to `fill`, so each fill value gives a distinct token hash that is
// easy to name in a test.
TokenHash hash_of(unsigned char fill) {
    TokenHash hash{};
    hash.fill(fill);
    return hash;
}

// Each test gets a fresh database file in its own scratch folder; `store` is declared after `dir`,
// so the folder exists before the store opens its file and outlives it on destruction.
class StoreTest : public ::testing::Test {
protected:
    ScratchDir dir;
    RelayStore store{(dir / "relay.db").string()};
};

// Asking about a bucket no post has reached gives unknown_bucket for any token and binds nothing;
// only the first stored append binds hash_of(1), after which any other token is refused by both
// admit and append.
TEST_F(StoreTest, OnlyAStoredPostBindsATokenAndAskingChangesNothing) {
    EXPECT_EQ(store.admit("bucket-a", hash_of(1)), Admission::unknown_bucket);
    EXPECT_EQ(store.admit("bucket-a", hash_of(2)), Admission::unknown_bucket);
    EXPECT_EQ(store.append("bucket-a", hash_of(1), "A", {"x"}, 100).outcome, Stored::stored);
    EXPECT_EQ(store.admit("bucket-a", hash_of(1)), Admission::admitted);
    EXPECT_EQ(store.admit("bucket-a", hash_of(2)), Admission::wrong_token);
    EXPECT_EQ(store.append("bucket-a", hash_of(2), "A", {"y"}, 100).outcome, Stored::wrong_token);
    // Reading as station "B" from cursor 0 finds one line, so the refused append with hash_of(2)
    // stored nothing.
    EXPECT_EQ(store.after("bucket-a", "B", 0, 10, 100).lines.size(), 1u);
}

TEST_F(StoreTest, CursorGrowsAndOwnLinesAreSkippedButPassed) {
    // An append's cursor is the id of the last line it stored, so `first` already covers both a1
    // and a2.
    const auto first = store.append("b", hash_of(1), "A", {"a1", "a2"}, 100).cursor;
    const auto second = store.append("b", hash_of(1), "B", {"b1"}, 100).cursor;
    EXPECT_GT(second, first);

    // "B" gets A's two lines, and its page cursor still moves past B's own line b1 so that the
    // next read does not meet it again.
    const Page for_b = store.after("b", "B", 0, 100, 100);
    ASSERT_EQ(for_b.lines.size(), 2u);
    EXPECT_EQ(for_b.lines[0].line, "a1");
    EXPECT_EQ(for_b.lines[1].line, "a2");
    EXPECT_EQ(for_b.cursor, second);  // past B's own line, which is not returned

    // Reading from `first` returns only b1, which shows that `first` pointed at a2 and not at a1.
    const Page for_a = store.after("b", "A", first, 100, 100);
    ASSERT_EQ(for_a.lines.size(), 1u);
    EXPECT_EQ(for_a.lines[0].line, "b1");

    // Reading from the newest cursor gives an empty page that keeps the same cursor, and a bucket
    // never posted to reads as empty.
    const Page nothing_new = store.after("b", "A", second, 100, 100);
    EXPECT_TRUE(nothing_new.lines.empty());
    EXPECT_EQ(nothing_new.cursor, second);
    EXPECT_TRUE(store.after("other", "A", 0, 100, 100).lines.empty());
}

// Twenty-five lines read with a page size of 10 arrive as 10, 10, 5 and then an empty fourth page;
// each page's cursor is the next page's starting point, so the pages joined must equal the post in
// order, with no gap and no repeat.
TEST_F(StoreTest, PagesContinueWhereTheLastEnded) {
    std::vector<std::string> lines;
    for (int i = 0; i < 25; ++i) lines.push_back("line " + std::to_string(i));
    store.append("b", hash_of(1), "A", lines, 100);
    std::vector<std::string> seen;
    std::int64_t cursor = 0;
    for (int page = 0; page < 4; ++page) {
        const Page got = store.after("b", "B", cursor, 10, 100);
        for (const auto& line : got.lines) seen.push_back(line.line);
        cursor = got.cursor;
    }
    EXPECT_EQ(seen, lines);
}

TEST_F(StoreTest, PruneForgetsOldLinesButTheCursorNeverGoesBack) {
    // Appended at time 100, this line falls under the prune at 200, while the line appended at 500
    // survives it.
    const auto old_cursor = store.append("b", hash_of(1), "A", {"old"}, 100).cursor;
    store.append("b", hash_of(1), "A", {"new"}, 500);
    store.prune(200);
    const Page page = store.after("b", "B", 0, 100, 500);
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].line, "new");

    store.prune(10000);  // everything gone, also the bucket's token: another may bind it
    // The "new" line took id old_cursor + 1, so a line stored after everything is pruned must
    // still get a larger id; ids are not reused, and an old client cursor never points at a newer
    // line.
    EXPECT_GT(store.append("b", hash_of(2), "A", {"later"}, 20000).cursor, old_cursor + 1);
}

// A client's cursor from a database that was since replaced lies beyond every id given.
TEST_F(StoreTest, ACursorBeyondEveryIdGivenReadsFromTheStart) {
    // `last` is the id of a2; both a cursor one past it and one far beyond it count as coming from
    // a replaced database.
    const auto last = store.append("b", hash_of(1), "A", {"a1", "a2"}, 100).cursor;
    for (const std::int64_t since : {last + 1, std::int64_t{1'000'000}}) {
        const Page page = store.after("b", "B", since, 100, 100);
        ASSERT_EQ(page.lines.size(), 2u) << since;
        EXPECT_EQ(page.lines[0].line, "a1");
        EXPECT_EQ(page.cursor, last);
    }
    // A cursor equal to the newest id is not beyond it and reads as caught up.
    EXPECT_TRUE(store.after("b", "B", last, 100, 100).lines.empty());
}

// Reading also records a station as heard: A at 100 by posting, B at 400 and C at 900 by reading;
// station_count counts the stations heard at or after the given time.
TEST_F(StoreTest, StationCountHoldsStationsHeardRecently) {
    store.append("b", hash_of(1), "A", {"x"}, 100);
    store.after("b", "B", 0, 10, 400);
    store.after("b", "C", 0, 10, 900);
    EXPECT_EQ(store.station_count("b", 300), 2);
    EXPECT_EQ(store.station_count("b", 400), 2);  // heard at the very start of the window
    EXPECT_EQ(store.station_count("b", 0), 3);
    EXPECT_EQ(store.station_count("other", 0), 0);
}

TEST(RelayStoreBounds, RefuseAWholePostThatDoesNotFitAndKeepWhatWasAccepted) {
    ScratchDir dir;
    const auto path = (dir / "relay.db").string();
    // One bucket and one line of 10 bytes from station "A" cost 256 + 1 + 10 + 64 = 331.
    const StoreBounds bounds{.bucket_bytes = 700, .total_bytes = 900};
    const std::string ten(10, 'x');
    {
        RelayStore store(path, bounds);
        EXPECT_EQ(store.append("b1", hash_of(1), "A", {ten}, 100).outcome, Stored::stored);
        EXPECT_EQ(store.used("b1"), 331);
        // Five more lines cost 5 * 75 = 375, and 331 + 375 = 706 exceeds 700, so the whole post is
        // refused and none of its lines is kept.
        EXPECT_EQ(store.append("b1", hash_of(1), "A", {ten, ten, ten, ten, ten}, 100).outcome,
                  Stored::bucket_full);
        // Four lines cost 300, and 331 + 300 = 631 fits within 700.
        EXPECT_EQ(store.append("b1", hash_of(1), "A", {ten, ten, ten, ten}, 100).outcome,
                  Stored::stored);
        // A new bucket costs another 331, and 631 + 331 = 962 exceeds the 900 allowed in total;
        // the refused post does not bind b2 either.
        EXPECT_EQ(store.append("b2", hash_of(1), "A", {ten}, 200).outcome, Stored::relay_full);
        EXPECT_EQ(store.admit("b2", hash_of(1)), Admission::unknown_bucket);
        EXPECT_EQ(store.after("b1", "B", 0, 100, 100).lines.size(), 5u);
        // The relay total is the same 631 as b1's, since b1 is the only bucket.
        EXPECT_EQ(store.used(), 256 + 5 * 75);
    }
    RelayStore reopened(path, bounds);
    EXPECT_EQ(reopened.used(), 256 + 5 * 75);  // counted again from the file
    reopened.prune(150);  // the lines, the station and so the bucket expire: room again
    EXPECT_EQ(reopened.used(), 0);
    // With the total back at 0, the post refused earlier now fits and costs the same 331.
    EXPECT_EQ(reopened.append("b2", hash_of(1), "A", {ten}, 200).outcome, Stored::stored);
    EXPECT_EQ(reopened.used(), 331);
}

// Lines written by one store are read by a new store on the same file once the first is destroyed.
TEST(RelayStoreFile, SurvivesReopeningAndRefusesAFolder) {
    ScratchDir dir;
    const auto path = (dir / "relay.db").string();
    {
        RelayStore store(path);
        store.append("b", hash_of(1), "A", {"kept"}, 100);
    }
    RelayStore again(path);
    ASSERT_EQ(again.after("b", "B", 0, 10, 100).lines.size(), 1u);
    // A path naming an existing folder rather than a file makes the constructor throw StoreError.
    EXPECT_THROW(RelayStore(dir.path().string()), StoreError);
}

TEST(SendBody, AcceptsTheClientsShapeAndNamesWhatIsWrong) {
    // These limits allow at most 2 lines per post, 8 bytes per line and 4 bytes per station id,
    // counted in bytes after decoding.
    const RelayLimits limits{.max_lines = 2, .max_line_bytes = 8, .max_station_bytes = 4};
    const auto good = parse_send_body(R"({"station":"A","events":["v1|\u00e9","hb1|x"]})", limits);
    ASSERT_TRUE(std::holds_alternative<SendBody>(good));
    EXPECT_EQ(std::get<SendBody>(good).station, "A");
    EXPECT_EQ(std::get<SendBody>(good).events, (std::vector<std::string>{"v1|\xC3\xA9", "hb1|x"}));
    // Names the relay does not read are passed over, also when they hold a flat list.
    const auto extra =
        parse_send_body(R"({"v":2,"events":["a"],"x":[1,{}],"station":"B"})", limits);
    ASSERT_TRUE(std::holds_alternative<std::string>(extra));  // an object inside a list is too deep
    const auto flat =
        parse_send_body(R"({"v":2,"events":["a"],"x":[1,"y"],"station":"B"})", limits);
    ASSERT_TRUE(std::holds_alternative<SendBody>(flat));
    EXPECT_EQ(std::get<SendBody>(flat).station, "B");
    EXPECT_EQ(std::get<SendBody>(flat).events, std::vector<std::string>{"a"});

    // Each body is paired with a fragment that its error message must contain: "ABCDE" is 5 bytes
    // against a limit of 4, "123456789" is 9 bytes against 8, a raw 0xFF byte is not valid UTF-8,
    // a mebibyte of '[' and a list three deep are refused by nesting rules, and an unread name
    // holding an object is refused even though it contains "events".
    const std::vector<std::pair<std::string, std::string>> bad{
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"events":[]})", "\"station\""},
        {R"({"station":5,"events":[]})", "\"station\""},
        {R"({"station":"ABCDE","events":[]})", "too long"},
        {R"({"station":"A"})", "\"events\""},
        {R"({"station":"A","events":"v1|x"})", "\"events\""},
        {R"({"station":"A","events":["a","b","c"]})", "at most 2"},
        {R"({"station":"A","events":[1]})", "text line"},
        {R"({"station":"A","events":["123456789"]})", "longer than 8"},
        {"{\"station\":\"A\",\"events\":[\"\xFF\"]}", "not a JSON object"},
        {std::string(1 << 20, '['), "not a JSON object"},
        {R"({"x":[[["deep"]]],"station":"A","events":[]})", "nests deeper"},
        {R"({"x":{"events":["a"]},"station":"A","events":[]})", "object inside"},
    };
    // Streaming the body on failure names the case that broke.
    for (const auto& [body, problem] : bad) {
        const auto parsed = parse_send_body(body, limits);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << body;
        EXPECT_NE(std::get<std::string>(parsed).find(problem), std::string::npos)
            << body << " -> " << std::get<std::string>(parsed);
    }
}

TEST(RelayApiRules, RefusesBeforeTouchingTheStore) {
    ScratchDir dir;
    RelayStore store((dir / "relay.db").string());
    // Default limits and a clock fixed at 1000, so every request happens at the same moment.
    RelayApi api(store, {}, [] { return std::int64_t{1000}; });
    const std::string bucket = "0123456789abcdef";
    // A bucket id in upper case or shaped like a path is not found, before any token is looked at.
    EXPECT_EQ(api.health("0123456789ABCDEF", "t").status, 404);
    EXPECT_EQ(api.health("../../etc", "t").status, 404);
    // A missing token and an empty one are both treated as no token.
    EXPECT_EQ(api.health(bucket, std::nullopt).status, 401);
    EXPECT_EQ(api.health(bucket, "").status, 401);
    // Asking about a bucket nobody posted to answers but binds nothing, nor does a bad post.
    EXPECT_EQ(api.health(bucket, "squatter").body, R"({"ok":true,"station_count":0})");
    // Reading from an unbound bucket echoes the requested cursor 7 with no lines.
    EXPECT_EQ(api.messages(bucket, "squatter", "7", "A").body,
              R"({"cursor":7,"messages":[],"more":false})");
    EXPECT_EQ(api.send(bucket, "squatter", "not json").status, 400);
    // Nothing was bound or stored by the squatter's requests, so the store still uses no bytes.
    EXPECT_EQ(store.used(), 0);
    // A valid post with no events still binds the token "right" to the bucket.
    EXPECT_EQ(api.send(bucket, "right", R"({"station":"A","events":[]})").status, 200);
    EXPECT_EQ(api.health(bucket, "right").status, 200);
    EXPECT_EQ(api.health(bucket, "squatter").status, 403);
    EXPECT_EQ(api.send(bucket, "wrong", R"({"station":"A","events":["x"]})").status, 403);
    // The empty post stored no line, so the cursor stays at 0.
    EXPECT_EQ(api.messages(bucket, "right", "0", "B").body,
              R"({"cursor":0,"messages":[],"more":false})");
    // The cursor must be a plain non-negative decimal that fits: empty, negative, trailing
    // characters, letters and a value beyond the 64-bit range are all refused.
    for (const std::string since : {"", "-1", "1x", "abc", "99999999999999999999"}) {
        EXPECT_EQ(api.messages(bucket, "right", since, "B").status, 400) << since;
    }
    // An oversized station id asking for lines is neither stored nor counted.
    const std::string oversized(api.limits.max_station_bytes + 1, 'S');
    EXPECT_EQ(api.messages(bucket, "right", "0", oversized).status, 400);
    // The two stations are A, which posted, and B, which read; the oversized id was refused before
    // it could be recorded.
    EXPECT_EQ(api.health(bucket, "right").body, R"({"ok":true,"station_count":2})");
}

// A full page says more lines wait, so that a reader knows when it has caught up although new
// lines keep coming; the asker's own lines count toward the page without being returned.
TEST(RelayApiRules, AFullPageSaysMoreLinesWait) {
    ScratchDir dir;
    RelayStore store((dir / "relay.db").string());
    // A page holds 2 lines; ids start at 1, so A's lines are 1 and 2 and B's is 3.
    RelayApi api(store, {.page_lines = 2}, [] { return std::int64_t{1000}; });
    const std::string bucket = "0123456789abcdef";
    ASSERT_EQ(api.send(bucket, "t", R"({"station":"A","events":["v1|a","v1|b"]})").status, 200);
    ASSERT_EQ(api.send(bucket, "t", R"({"station":"B","events":["v1|c"]})").status, 200);
    EXPECT_EQ(api.messages(bucket, "t", "0", "B").body,
              R"({"cursor":2,"messages":[{"cursor":1,"line":"v1|a","station":"A"},)"
              R"({"cursor":2,"line":"v1|b","station":"A"}],"more":true})");
    EXPECT_EQ(api.messages(bucket, "t", "2", "B").body,
              R"({"cursor":3,"messages":[],"more":false})");
    EXPECT_EQ(api.messages(bucket, "t", "1", "A").body,
              R"({"cursor":3,"messages":[{"cursor":3,"line":"v1|c","station":"B"}],"more":true})");
}

TEST(RelayApiRules, TheBucketSaltsTheStoredTokenHash) {
    ScratchDir dir;
    const auto path = (dir / "relay.db").string();
    RelayStore store(path);
    RelayApi api(store, {}, [] { return std::int64_t{1000}; });
    // The same token "shared" binds two different buckets.
    for (const std::string bucket : {"0000000000000001", "0000000000000002"}) {
        ASSERT_EQ(api.send(bucket, "shared", R"({"station":"A","events":[]})").status, 200);
    }
    sqlite3* db = nullptr;
    // The file is opened read-only with SQLite directly, beside the open store, to look at the
    // stored hashes.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    // The query counts the rows, the distinct hashes, and the rows whose hash contains the token's
    // bytes.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT COUNT(*), COUNT(DISTINCT token_hash), "
                                 "SUM(INSTR(token_hash, CAST('shared' AS BLOB)) > 0) FROM buckets",
                                 -1, &query, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), 2);
    EXPECT_EQ(sqlite3_column_int(query, 1), 2);  // one token, two buckets, two hashes
    EXPECT_EQ(sqlite3_column_int(query, 2), 0);  // and never the token itself
    sqlite3_finalize(query);
    sqlite3_close(db);
}

TEST(RelayApiRules, AFullStoreAnswers507AndKeepsWhatItHas) {
    ScratchDir dir;
    // Each 500-byte line makes a post big enough that one fits in a bucket but no second post fits
    // in that bucket, and no second bucket fits in the relay.
    RelayStore store((dir / "relay.db").string(), {.bucket_bytes = 1000, .total_bytes = 1500});
    RelayApi api(store, {}, [] { return std::int64_t{1000}; });
    const std::string post = R"({"station":"A","events":[")" + std::string(500, 'x') + R"("]})";
    EXPECT_EQ(api.send("0000000000000001", "t", post).status, 200);
    // A second post to the same bucket exceeds the bucket's 1000 bytes, and the error names the
    // event's storage.
    const Reply event_full = api.send("0000000000000001", "t", post);
    EXPECT_EQ(event_full.status, 507);
    EXPECT_NE(event_full.body.find("this event's storage"), std::string::npos);
    // A new bucket would push the relay past 1500 bytes, and the error names the relay's storage.
    const Reply relay_full = api.send("0000000000000002", "t", post);
    EXPECT_EQ(relay_full.status, 507);
    EXPECT_NE(relay_full.body.find("the relay's storage"), std::string::npos);
    // The first post's line is still readable after both refusals.
    EXPECT_EQ(api.messages("0000000000000001", "t", "0", "B").body.find(std::string(500, 'x')) !=
                  std::string::npos,
              true);
}

TEST(RateLimit, AllowsABurstOfTwiceTheRateThenTheRate) {
    RateLimiter limiter(5);
    int allowed = 0;
    // Twenty requests at the same instant: only the first 10, twice the rate of 5, get through.
    for (int i = 0; i < 20; ++i) allowed += limiter.allow("10.0.0.1", 100.0) ? 1 : 0;
    EXPECT_EQ(allowed, 10);
    EXPECT_TRUE(limiter.allow("10.0.0.2", 100.0));  // each address has its own allowance
    // One tenth of a second earns half a request, which is not enough for one.
    EXPECT_FALSE(limiter.allow("10.0.0.1", 100.1));
    EXPECT_TRUE(limiter.allow("10.0.0.1", 100.3));  // 0.2 s at 5 per second earns one
    // A rate of 0 lets this request through.
    EXPECT_TRUE(RateLimiter(0).allow("x", 0));
}

TEST(Options, ReadTheCommandLineAndRefuseNonsense) {
    const char* good[] = {
        "relay-server", "--listen", "0.0.0.0:8443", "--db",         "r.db", "--retention",
        "2d",           "--active", "90s",          "--rate-limit", "3"};
    // The count 11 matches the number of entries in `good`.
    const auto parsed = parse_options(11, good);
    ASSERT_TRUE(std::holds_alternative<ServerOptions>(parsed));
    const auto& options = std::get<ServerOptions>(parsed);
    EXPECT_EQ(options.host, "0.0.0.0");
    EXPECT_EQ(options.port, 8443);
    // Durations carry a unit: "2d" is 2 * 86400 seconds and "90s" is 90.
    EXPECT_EQ(options.limits.retention, 2 * 86400);
    EXPECT_EQ(options.limits.active, 90);
    EXPECT_EQ(options.rate_limit, 3.0);

    // Refused in order: no --listen, no --db, an address without a port, port 70000, --cert on its
    // own, a retention that is not a duration, an unknown option, and --listen with no value; port
    // 0 itself is accepted when --db is given.
    const std::vector<std::vector<const char*>> bad{
        {"relay-server", "--db", "r.db"},
        {"relay-server", "--listen", "127.0.0.1:0"},
        {"relay-server", "--listen", "127.0.0.1", "--db", "r.db"},
        {"relay-server", "--listen", "127.0.0.1:70000", "--db", "r.db"},
        {"relay-server", "--listen", "127.0.0.1:0", "--db", "r.db", "--cert", "c.pem"},
        {"relay-server", "--listen", "127.0.0.1:0", "--db", "r.db", "--retention", "soon"},
        {"relay-server", "--listen", "127.0.0.1:0", "--db", "r.db", "--frobnicate", "1"},
        {"relay-server", "--listen"},
    };
    // Each command line must give an error message instead of options; the last argument names the
    // case.
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<std::string>(
            parse_options(static_cast<int>(args.size()), args.data())))
            << args.back();
    }
}

}  // namespace
