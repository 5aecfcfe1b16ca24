#include "meshcore/value.h"

#include <gtest/gtest.h>

namespace meshcore {
namespace {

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
        {"it's\n", "'it\\'s\\n'"},
        {Bytes{0x8b, 0x41, 0x27, 0x00}, "b'\\x8bA\\'\\x00'"},
        {List{2, "CW"}, "[2, 'CW']"},
        {List{}, "[]"},
        {Record{}, "{}"},
        {List{nested, List{}}, "[{'a': 1}, []]"},
    };
    for (const auto& c : cases) EXPECT_EQ(repr(c.value), c.expected);
}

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
