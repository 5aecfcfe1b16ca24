/*
 * Tests that BibTable iterates in insertion order, finds bibs case-sensitively and puts a re-added
 * bib at the end. It also checks that copies and assignments never share rows, that a move keeps
 * the rows, and which strings is_blank counts as blank.
 */
#include "sync/bib_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mesh_sync {
namespace {

// Collects bibs in the table's iteration order, so tests can compare that order.
std::vector<std::string> bibs_of(const BibTable& table) {
    std::vector<std::string> bibs;
    for (const auto& [bib, row] : table) bibs.push_back(bib);
    return bibs;
}

TEST(BibTable, KeepsRosterOrderAndFindsByBib) {
    BibTable table;
    for (const char* bib : {"12", "5", "ABC", "100"}) table[bib].set("Last", bib);
    EXPECT_EQ(bibs_of(table), (std::vector<std::string>{"12", "5", "ABC", "100"}));
    ASSERT_NE(table.find("ABC"), nullptr);
    EXPECT_EQ(table.find("ABC")->get("Last"), "ABC");
    EXPECT_EQ(table.find("abc"), nullptr);
    // A column never set reads as an empty string rather than failing.
    EXPECT_EQ(table.find("5")->get("Missing"), "");

    EXPECT_TRUE(table.erase("5"));
    EXPECT_FALSE(table.erase("5"));
    EXPECT_EQ(table.find("5"), nullptr);
    // operator[] on an erased bib adds an empty row at the end, not at its old place.
    table["5"];
    EXPECT_EQ(bibs_of(table), (std::vector<std::string>{"12", "ABC", "100", "5"}));
}

TEST(BibTable, CopiesAreIndependentAndMovesKeepTheirRows) {
    BibTable original;
    original["7"].set("Tent", "A");
    BibTable copy = original;
    copy.find("7")->set("Tent", "B");
    copy["8"];
    EXPECT_EQ(original.find("7")->get("Tent"), "A");
    EXPECT_EQ(original.find("8"), nullptr);
    EXPECT_EQ(copy.find("7")->get("Tent"), "B");

    // Copy assignment replaces the copy's rows entirely, so the added "8" is gone too.
    copy = original;
    EXPECT_EQ(copy.find("7")->get("Tent"), "A");
    EXPECT_EQ(copy.find("8"), nullptr);
    EXPECT_EQ(copy, original);

    BibTable moved = std::move(copy);
    moved.find("7")->set("Tent", "C");
    // Only "7" remains, so the move kept the rows and added none.
    EXPECT_EQ(bibs_of(moved), (std::vector<std::string>{"7"}));
    EXPECT_EQ(moved.find("7")->get("Tent"), "C");
}

TEST(BibTable, BlankMeansWhiteSpaceOnlyInUnicode) {
    for (const std::string value :
         {"", " ", "\t\r\n\v\f", "\xC2\xA0", "\xE3\x80\x80 \xE2\x80\x83"}) {
        EXPECT_TRUE(is_blank(value)) << value;
    }
    // A cut-off multi-byte sequence is not blank, even when its lead byte could begin a
    // white-space character.
    for (const std::string value : {"0", " x ", "\xC2", "\xE2\x80", "\xE2\x80\x8B"}) {
        EXPECT_FALSE(is_blank(value)) << value;
    }
}

}  // namespace
}  // namespace mesh_sync
