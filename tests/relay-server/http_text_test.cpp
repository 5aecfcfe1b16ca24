// What the relay reads of a request's text, and what its log shows of outside text.
#include <gtest/gtest.h>

#include "http_request.h"
#include "log_text.h"

namespace {

using namespace http;
using namespace relay;

// The head is passed without its closing blank line. Header lookup ignores the case of the name
// and trims spaces around the value. Keep-alive defaults on for HTTP/1.1 and off for 1.0 unless a
// Connection header says otherwise.
TEST(RequestHead, ReadsTheRequestLineAndHeadersAndRefusesTheRest) {
    const auto head = parse_head(
        "POST /e/x/send HTTP/1.1\r\nHost: h\r\nx-hv-token:  s3cret \r\nConnection: close");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->target, "/e/x/send");
    EXPECT_EQ(head->header("X-HV-Token"), "s3cret");
    EXPECT_FALSE(head->header("Content-Length"));
    EXPECT_FALSE(head->keep_alive());
    EXPECT_TRUE(parse_head("GET / HTTP/1.1")->keep_alive());
    EXPECT_FALSE(parse_head("GET / HTTP/1.0")->keep_alive());
    EXPECT_TRUE(parse_head("GET / HTTP/1.0\r\nConnection: Keep-Alive")->keep_alive());

    // These are refused: an empty head, a missing version, a version other than 1.0 and 1.1, an
    // escape byte in the method, a space in the target, a header without a colon, a space in a
    // header name, and a bare CR in a value.
    for (const char* bad : {"", "GET /", "GET / HTTP/2.0", "G\x1b[2J / HTTP/1.1",
                            "GET /a b HTTP/1.1", "GET / HTTP/1.1\r\nno colon",
                            "GET / HTTP/1.1\r\nBad Name: x", "GET / HTTP/1.1\r\nA: b\rc"}) {
        EXPECT_FALSE(parse_head(bad)) << bad;
    }
}

TEST(RequestTarget, DecodesThePathAndTheQuery) {
    // Percent escapes are decoded in the path too, so %2f becomes a real slash. In the query, '+'
    // becomes a space, and a name without '=' maps to an empty value.
    const auto target =
        parse_target("/e/ab%2fc/messages?since=12&station=Aid+1%20%C3%A9&since=9&x");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/e/ab/c/messages");
    EXPECT_EQ(target->query.at("since"), "12");  // the first of a name wins
    EXPECT_EQ(target->query.at("station"), "Aid 1 \xC3\xA9");
    EXPECT_EQ(target->query.at("x"), "");
    EXPECT_EQ(parse_target("/a%zz%4")->path, "/a%zz%4");  // a broken escape stays as it is
    // Only origin-form targets starting with '/' are read; an absolute URL and an empty target are
    // refused.
    EXPECT_FALSE(parse_target("http://host/"));
    EXPECT_FALSE(parse_target(""));
}

// The limit passed is 100, so a length of 100 is accepted and 101 gets 413. A length too big to
// parse also gets 413, not 400. Duplicate lengths are refused even when equal. Chunked is accepted
// only on its own. Any content coding except identity gets 415, even when there is no body.
TEST(BodyFraming, CountsOnlyWhatItCanBoundAndRefusesTheRest) {
    struct Case {
        const char* headers;
        int status;  // 0: accepted
        BodyFraming::Kind kind;
        std::size_t length;
    };
    const Case cases[] = {
        {"", 0, BodyFraming::none, 0},
        {"\r\nContent-Length: 100", 0, BodyFraming::sized, 100},
        {"\r\nContent-Length: 101", 413, {}, 0},
        {"\r\nContent-Length: 99999999999999999999999", 413, {}, 0},
        {"\r\nContent-Length: -1", 400, {}, 0},
        {"\r\nContent-Length: 5\r\nContent-Length: 5", 400, {}, 0},
        {"\r\nTransfer-Encoding: chunked", 0, BodyFraming::chunked, 0},
        {"\r\nTransfer-Encoding: gzip, chunked", 501, {}, 0},
        {"\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", 400, {}, 0},
        {"\r\nContent-Encoding: gzip\r\nContent-Length: 5", 415, {}, 0},
        {"\r\nContent-Encoding: deflate", 415, {}, 0},
        {"\r\nContent-Encoding: identity\r\nContent-Length: 5", 0, BodyFraming::sized, 5},
    };
    for (const auto& c : cases) {
        // Each header string starts with CRLF so it joins the request line, and the empty case
        // gives a head with no headers.
        const auto head = parse_head(std::string("POST / HTTP/1.1") + c.headers);
        ASSERT_TRUE(head) << c.headers;
        const auto framing = body_framing(*head, 100);
        if (c.status != 0) {
            ASSERT_TRUE(std::holds_alternative<Refusal>(framing)) << c.headers;
            EXPECT_EQ(std::get<Refusal>(framing).status, c.status) << c.headers;
        } else {
            ASSERT_TRUE(std::holds_alternative<BodyFraming>(framing)) << c.headers;
            EXPECT_EQ(std::get<BodyFraming>(framing).kind, c.kind) << c.headers;
            EXPECT_EQ(std::get<BodyFraming>(framing).length, c.length) << c.headers;
        }
    }
    // The size is hex and anything after ';' is ignored, so 1f gives 31.
    EXPECT_EQ(parse_chunk_size("1f;name=value"), 31u);
    EXPECT_EQ(parse_chunk_size("0"), 0u);
    // 0x123456789 is 4,886,718,345, past the 32-bit range the parser accepts.
    EXPECT_FALSE(parse_chunk_size("123456789"));  // more than 4 GiB in one chunk
    EXPECT_FALSE(parse_chunk_size("x1"));
    EXPECT_FALSE(parse_chunk_size(""));
}

// Text is wrapped in single quotes. Any byte that could end a line, reorder or hide text, or isn't
// valid UTF-8 (overlong forms and surrogates included) becomes a lowercase \xNN escape, as do the
// quote and the backslash themselves, so a logged value cannot close its own quotes.
TEST(LogText, EscapesEverythingThatCouldForgeOrHideALine) {
    const std::pair<std::string, std::string> cases[] = {
        {"Aid 1", "'Aid 1'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},               // printable UTF-8 stays
        {"a\nb\rc\x1b[2J", R"('a\x0ab\x0dc\x1b[2J')"},  // C0
        {"\x7f", R"('\x7f')"},                          // DEL
        {"x\xC2\x85y", R"('x\xc2\x85y')"},              // C1 NEXT LINE
        {"\xE2\x80\xAE"
         "evil",
         R"('\xe2\x80\xaeevil')"},              // RIGHT-TO-LEFT OVERRIDE
        {"\xE2\x80\xA8", R"('\xe2\x80\xa8')"},  // LINE SEPARATOR
        {"\xEF\xBB\xBF", R"('\xef\xbb\xbf')"},  // BYTE ORDER MARK
        {"\xFF\xC3", R"('\xff\xc3')"},          // not UTF-8
        {"\xC0\xAF", R"('\xc0\xaf')"},          // overlong "/"
        {"\xED\xA0\x80", R"('\xed\xa0\x80')"},  // a surrogate
        {"it's \\", R"('it\x27s \x5c')"},
    };
    for (const auto& [text, logged] : cases) EXPECT_EQ(log_text(text), logged) << logged;
}

// A tag is 9 characters and stays stable within one BucketTag, but each new BucketTag uses its own
// key, so tags from two instances cannot be compared.
TEST(LogText, TagsABucketWithAShortKeyedHash) {
    const BucketTag tag;
    const std::string bucket = "0011223344556677";
    EXPECT_EQ(tag(bucket), tag(bucket));
    EXPECT_EQ(tag(bucket).size(), 9u);
    EXPECT_NE(tag(bucket), tag("0011223344556678"));
    EXPECT_NE(tag(bucket), BucketTag()(bucket));  // another start, another key
}

}  // namespace
