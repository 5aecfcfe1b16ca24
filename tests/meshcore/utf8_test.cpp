/*
 * Checks the two UTF-8 helpers. utf8_prefix cuts text to a byte limit without splitting a
 * multi-byte character, and utf8_valid_only drops bytes that are not part of a well-formed
 * sequence and keeps the rest in order.
 */
#include "meshcore/utf8.h"

#include <gtest/gtest.h>

namespace meshcore {
namespace {

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
    const std::string tree = "\xF0\x9F\x8C\xB2";  // 4 bytes
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // 29 letters and the 4-byte character make 33 bytes, so the cut at 31 drops the whole
    // character. 27 letters and the character make exactly 31 bytes, so it stays. With a limit of
    // 3, the second 2-byte character would end at byte 4, so only 2 bytes remain.
    const Case cases[] = {
        {"K1ABC", 31, "K1ABC"},
        {std::string(40, 'A'), 31, std::string(31, 'A')},
        {std::string(29, 'A') + tree, 31, std::string(29, 'A')},
        {std::string(27, 'A') + tree, 31, std::string(27, 'A') + tree},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.expected) << c.text;
}

TEST(Utf8ValidOnly, DropsUndecodableBytesOnly) {
    EXPECT_EQ(utf8_valid_only("ok \xE2\x98\x81"), "ok \xE2\x98\x81");
    EXPECT_EQ(utf8_valid_only("a\xFF" "b\xC3"), "ab");
    EXPECT_EQ(utf8_valid_only("\xE2\x98" "c"), "c");          // cut-off character
    EXPECT_EQ(utf8_valid_only("\xC0\xAF" "d"), "d");          // overlong '/'
    EXPECT_EQ(utf8_valid_only("\xED\xA0\x80" "e"), "e");      // surrogate
}

}  // namespace
}  // namespace meshcore
