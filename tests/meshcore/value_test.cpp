/*
 * Pins the text form that repr and quote give for every Value kind: text, bytes, reals, lists and
 * records. It also checks that a Record keeps its keys in first-insertion order and gives typed
 * lookups that return null on a missing key or a wrong type.
 */
#include "meshcore/value.h"

#include <gtest/gtest.h>

namespace meshcore {
namespace {

// The expected strings use Python-style literal notation. In the bytes case, printable bytes stand
// as characters, the apostrophe is escaped and the other bytes become \xNN. A Record nested inside
// a List is written inline.
TEST(Value, ReprMatchesTheLogDumpForEveryKind) {
    struct Case {
        Value value;
        const char* expected;
    };
    Record nested;
    nested.set("a", 1);
    const Case cases[] = {
        {Value(), "None"},
        {true, "True"},
        {-87, "-87"},
        {7.25, "7.25"},
        {-12.5, "-12.5"},
        {1.0, "1.0"},
        {869.525, "869.525"},
        {"Public", "'Public'"},
        {"it's\n", "\"it's\\n\""},
        {Bytes{0x8b, 0x41, 0x27, 0x00}, "b'\\x8bA\\'\\x00'"},
        {List{2, "CW"}, "[2, 'CW']"},
        {List{}, "[]"},
        {Record{}, "{}"},
        {List{nested, List{}}, "[{'a': 1}, []]"},
    };
    for (const auto& c : cases) EXPECT_EQ(repr(c.value), c.expected);
}

// Single quotes are the default. Double quotes are chosen only when the text holds an apostrophe
// and no double quote. Control characters become escapes, and other non-ASCII characters are kept
// as they are, except those that a reader could take as a line break.
TEST(Value, TextLiteralsChooseTheirQuoteAndEscape) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "'plain'"},
        {"it's", "\"it's\""},              // apostrophe only: double quotes
        {"say \"hi\"", "'say \"hi\"'"},    // double quote only: single quotes
        {"it's \"x\"", "'it\\'s \"x\"'"},  // both: single quotes, apostrophe escaped
        {"a\\b\tc\rd", "'a\\\\b\\tc\\rd'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
        {"caf\u00e9 \u00fc", "'caf\u00e9 \u00fc'"},  // non-ASCII stands as it is
        {"a\u0085b\u2028c", "'a\\x85b\\u2028c'"},    // no raw line break of any kind
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(quote(text), expected) << text;
}

// Integral values keep a trailing ".0". Exponent form begins at 1e16 and below 1e-4, and the
// exponent is written with a sign and at least two digits, as in 1e-05. The last case shows that
// the shortest round-trip digits are used rather than a rounded 0.3.
TEST(Value, RealsAreShortestRoundTripWithADecimalPoint) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {7.0, "7.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {0.0001, "0.0001"},
        {0.00015, "0.00015"},
        {1e-05, "1e-05"},
        {-1.25e-7, "-1.25e-07"},
        {123456.789, "123456.789"},
        {1e300, "1e+300"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(repr(value), expected) << expected;
}

// Setting channel_name a second time replaces its value at its first position, so the printed
// order stays idx, name, hash. get<std::string> on the integer channel_idx returns null rather
// than converting the value.
TEST(Record, KeepsFirstInsertionOrderAndReplacesInPlace) {
    Record record;
    record.set("channel_idx", 0);
    record.set("channel_name", "Public");
    record.set("channel_hash", "11");
    record.set("channel_name", "CW");
    EXPECT_EQ(repr(record), "{'channel_idx': 0, 'channel_name': 'CW', 'channel_hash': '11'}");
    ASSERT_NE(record.get<std::string>("channel_name"), nullptr);
    EXPECT_EQ(*record.get<std::string>("channel_name"), "CW");
    EXPECT_EQ(record.get<std::string>("channel_idx"), nullptr);  // wrong type
    EXPECT_EQ(record.find("missing"), nullptr);
}

}  // namespace
}  // namespace meshcore
