/*
 * Checks the UTF-8 helpers of text_base and a few string helpers against one rule: whole
 * characters pass unchanged, and each malformed byte is exactly one character. A well-formed
 * sample holds characters of one to four bytes, and the shared MALFORMED_UTF8 table drives a loop
 * that checks decoding, validation, length, offset, repair and filtering on each bad sequence. The
 * prefix cases check that a byte limit never splits a multi-byte character.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "malformed_utf8.h"
#include "text/strings.h"

namespace text_base {
namespace {

using test_support::MALFORMED_UTF8;

TEST(Utf8, WellFormedCharactersDecodeWhole) {
    // Six characters in 17 bytes, up to the highest code point; character index 2 starts at byte
    // 3, after "a" and the two-byte é.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8C\xB2\xED\x9F\xBF\xF4\x8F\xBF\xBF";
    EXPECT_EQ(utf8_decode(text),
              (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F332, 0xD7FF, 0x10FFFF}));
    EXPECT_TRUE(utf8_is_valid(text));
    EXPECT_EQ(utf8_length(text), 6u);
    EXPECT_EQ(utf8_offset(text, 2), 3u);
    EXPECT_EQ(utf8_head(text, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8_repair(text), text);
    EXPECT_EQ(utf8_valid_only(text), text);
}

// Each malformed byte is one character for every function: one U+FFFD when decoded or
// repaired, dropped when only valid text is kept, counted once in lengths and cuts.
TEST(Utf8, EveryMalformedByteIsOneCharacter) {
    for (const auto& c : MALFORMED_UTF8) {
        SCOPED_TRACE(c.name);
        // The bytes sit between x and y so each is counted once: with a two-byte case the length
        // is 4, and character index 2 starts at byte 2, just after the first bad byte.
        const std::string text = "x" + c.bytes + "y";
        const std::size_t bytes = c.bytes.size();
        std::vector<char32_t> decoded{U'x'};
        decoded.insert(decoded.end(), bytes, REPLACEMENT_CHARACTER);
        decoded.push_back(U'y');
        std::string repaired = "x";
        for (std::size_t i = 0; i < bytes; ++i) repaired += REPLACEMENT_UTF8;
        repaired += "y";

        // A value of 0 marks bytes that don't start a whole valid character.
        EXPECT_EQ(utf8_sequence_length(c.bytes), 0u);
        EXPECT_EQ(utf8_decode(text), decoded);
        EXPECT_FALSE(utf8_is_valid(text));
        EXPECT_EQ(utf8_length(text), bytes + 2);
        EXPECT_EQ(utf8_offset(text, 2), 2u);
        EXPECT_EQ(utf8_repair(text), repaired);
        EXPECT_EQ(utf8_valid_only(text), "xy");
        EXPECT_FALSE(is_blank(c.bytes));
    }
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
    const std::string tree = "\xF0\x9F\x8C\xB2";  // 4 bytes
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // With a 31-byte limit, 29 letters plus a 4-byte character would need 33 bytes, so the
    // character goes whole; 27 letters plus 4 bytes fits exactly at 31.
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
    EXPECT_EQ(utf8_valid_only("a\xFF"
                              "b\xC3"),
              "ab");
    EXPECT_EQ(utf8_valid_only("\xE2\x98"
                              "c"),
              "c");  // cut-off character
    EXPECT_EQ(utf8_valid_only("\xC0\xAF"
                              "d"),
              "d");  // overlong '/'
    EXPECT_EQ(utf8_valid_only("\xED\xA0\x80"
                              "e"),
              "e");  // surrogate
}

TEST(Strings, TrimLowerAndBlank) {
    EXPECT_EQ(trim(" \t\r\n\v\fa b\f\v"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(lower("AbC-\xC3\x89"), "abc-\xC3\x89");  // non-ASCII letters untouched
    EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80 \t"));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero-width space is not white space
    // pad_right counts characters, not bytes: the two-byte é is one, so a width of 3 adds two
    // spaces.
    EXPECT_EQ(pad_right("\xC3\xA9", 3), "\xC3\xA9  ");
}

}  // namespace
}  // namespace text_base
