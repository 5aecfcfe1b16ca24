// Every module that reads outside text goes through the one UTF-8 definition: a malformed
// sequence never becomes a character (a blank, a letter) on any caller's path.

#include <gtest/gtest.h>

#include <string>

#include "cw/morse.h"
#include "malformed_utf8.h"
#include "sync/bib_table.h"
#include "sync/received_lines.h"
#include "text/utf8.h"

namespace {

using test_support::MALFORMED_UTF8;

TEST(MalformedUtf8, NoCallerReadsACharacterIntoIt) {
    for (const auto& c : MALFORMED_UTF8) {
        SCOPED_TRACE(c.name);
        // Morse: the bytes neither send nor break the word.
        EXPECT_EQ(cw::tokenize("E" + c.bytes + "E"), (std::vector<cw::Word>{{".", "."}}));
        // Sync core: never blank, and a received line keeps one U+FFFD per byte.
        EXPECT_FALSE(mesh_sync::is_blank(c.bytes));
        std::string repaired = "a";
        for (std::size_t i = 0; i < c.bytes.size(); ++i) repaired += text_base::REPLACEMENT_UTF8;
        EXPECT_EQ(mesh_sync::split_received_lines("a" + c.bytes + "\n"),
                  (std::vector<std::string>{repaired}));
    }
}

}  // namespace
