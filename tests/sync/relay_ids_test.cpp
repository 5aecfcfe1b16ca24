// How an event is named on the relay, and the URL quoting of the HTTP transports.
#include "sync/relay_ids.h"

#include <gtest/gtest.h>

namespace {

using namespace mesh_sync;

// Non-ASCII bytes, blanks and punctuation are dropped and ASCII letters lowered, and the cut to 64
// characters comes after filtering: 100 Qs give 64 qs, and 70 dashes before "ab" still leave "ab".
TEST(Normalize, KeepsLowerCaseLettersAndDigitsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Spring Relay-2025  ", "springrelay2025"},
        {"SPRING-RELAY-2025", "springrelay2025"},
        {"springrelay2025", "springrelay2025"},
        {"", ""},
        {" \t ", ""},
        {"Café Ünter_Wald!", "cafnterwald"},
        {"\xE2\x84\xAA"
         "elvin \xC4\xB0stanbul",
         "kelvinistanbul"},  // lower case is ASCII
        {std::string(100, 'Q'), std::string(64, 'q')},
        {std::string(70, '-') + "ab", "ab"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(normalize(name), expected) << name;
}

TEST(RelayIds, SlicesOfTheHmacOfTheNormalisedNames) {
    // openssl dgst -sha256 -mac HMAC -macopt key:nps <<< springrelay2025 (without newline):
    // 19d13be845dafcb3 bb59f455671f473d 6b91d2802136bd410fd50f0c41fd6430
    const RelayIds ids = relay_ids("NPS", "Spring Relay 2025");
    EXPECT_EQ(ids.bucket, "19d13be845dafcb3");
    EXPECT_EQ(ids.token, "6b91d2802136bd410fd50f0c41fd6430");

    // Case, blanks and hyphens don't change the ids, because both names are normalised before
    // hashing.
    const RelayIds typed_otherwise = relay_ids(" n-p-s ", "SPRING-RELAY-2025");
    EXPECT_EQ(typed_otherwise.bucket, ids.bucket);
    EXPECT_EQ(typed_otherwise.token, ids.token);
    EXPECT_NE(relay_ids("NPS", "Fall Relay 2025").bucket, ids.bucket);
    EXPECT_NE(relay_ids("BLM", "Spring Relay 2025").token, ids.token);

    // Empty names still yield a digest of full length, so both slices keep their sizes.
    const RelayIds empty = relay_ids("", "");  // still well-formed
    EXPECT_EQ(empty.bucket.size(), 16u);
    EXPECT_EQ(empty.token.size(), 32u);
}

// Blanks and trailing slashes are trimmed; an override that trims to nothing falls back to the
// second argument, which is RELAY_URL when none is given.
TEST(RelayUrl, TrimsTheOverrideOrFallsBack) {
    EXPECT_EQ(relay_url(" https://relay.example.org/// "), "https://relay.example.org");
    EXPECT_EQ(relay_url("http://127.0.0.1:9000/base/"), "http://127.0.0.1:9000/base");
    EXPECT_EQ(relay_url("   "), RELAY_URL);
    EXPECT_EQ(relay_url(""), RELAY_URL);
    EXPECT_EQ(relay_url("///"), RELAY_URL);
    EXPECT_EQ(relay_url("", "https://other.example"), "https://other.example");
}

}  // namespace
