/*
 * Checks the heartbeat and chat lines: which bibs count as processed and in what order, the
 * checksum over that set, the hb1 line of station, count and checksum, and the chat1 line's
 * escaping, text cap and message id. finish_table feeds both the ordering test and the worked
 * heartbeat, whose count of 4 is its four bibs with a non-blank in time.
 */
#include "sync/heartbeat_chat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sync/mesh_event.h"

namespace mesh_sync {

// gtest finds these by argument-dependent lookup in mesh_sync, so a failed expectation prints the
// fields.
void PrintTo(const ChatMessage& m, std::ostream* out) {
    *out << "{" << m.sender << ", " << m.recipient << ", " << m.msgid << ", " << m.text << "}";
}
void PrintTo(const Heartbeat& h, std::ostream* out) {
    *out << "{" << h.station << ", " << h.count << ", " << h.checksum << "}";
}

namespace {

BibTable finish_table() {
    BibTable table;
    for (const auto& [bib, intime] : std::vector<std::pair<std::string, std::string>>{
             {"5", "08:00"}, {"12", "08:05"}, {"3", ""}, {"100", "09:00"}, {"ABC", "10:00"}}) {
        // operator[] makes the row on first use; bib 3 gets a blank in time, so it is the one row
        // left out.
        table[bib].set(COL_INTIME, intime);
    }
    return table;
}

TEST(ProcessedBibs, NumericByValueThenTextByCodePoint) {
    BibTable table = finish_table();
    // Numeric bibs come first by value (5, 12, 100, not the text order 100, 12, 5), then text
    // bibs.
    EXPECT_EQ(checked_in_bibs(table), (std::vector<std::string>{"5", "12", "100", "ABC"}));

    table["7"].set(COL_OUTTIME, "11:00");                 // out time only: processed
    table["8"].set(COL_INTIME, " \t ");                   // white space only: blank
    table["9"].set(COL_OUTTIME, "\xC2\xA0\xE3\x80\x80");  // Unicode blanks only
    table["007"].set(COL_INTIME, "x");                    // same value as 7, later in the table
    table["Zed"].set(COL_INTIME, "x");
    table["Émile"].set(COL_INTIME, "x");
    table["99999999999999999999999"].set(COL_INTIME, "x");
    EXPECT_EQ(checked_in_bibs(table),
              (std::vector<std::string>{"5", "7", "007", "12", "100", "99999999999999999999999",
                                        "ABC", "Zed", "Émile"}));
}

TEST(ProcessedBibs, ChecksumIsZlibCrcOfTheSortedSet) {
    EXPECT_EQ(bibset_checksum({"5", "12", "100"}), "8497edc7");
    EXPECT_EQ(bibset_checksum({"100", "5", "12"}), "8497edc7");
    EXPECT_NE(bibset_checksum({"5", "12"}), bibset_checksum({"5", "13"}));
    EXPECT_EQ(bibset_checksum({}), "00000000");
    // Duplicates count: the set "5" and the list "5", "5" differ.
    EXPECT_NE(bibset_checksum({"5"}), bibset_checksum({"5", "5"}));
}

TEST(Heartbeat, WorkedExampleAndRoundTrip) {
    const std::string line = make_heartbeat("Finish", finish_table());
    EXPECT_EQ(line, "hb1|Finish|4|0917db68");
    EXPECT_EQ(parse_heartbeat(line), (Heartbeat{"Finish", 4, "0917db68"}));
    // A bar in the station name is written as a slash so the line keeps its four fields; an empty
    // table gives count 0 and the empty-set checksum.
    EXPECT_EQ(make_heartbeat("Aid|2", BibTable{}), "hb1|Aid/2|0|00000000");
}

TEST(Heartbeat, OnlyWellFormedLinesRead) {
    for (const std::string line :
         {"v1|not|a|heartbeat|x|y|z|w|0", "hb1|Finish|four|0917db68", "hb1|Finish|4|0917db68|x",
          "hb1|Finish|4", "hb1", "hb1x|Finish|4|0917db68", "HB1|Finish|4|0917db68",
          "chat1|Finish|ALL|id|4"}) {
        EXPECT_FALSE(parse_heartbeat(line).has_value()) << line;
    }
    // Empty fields and a negative count are read as they stand, the count may be blank-padded, and
    // the checksum is not checked as hex.
    EXPECT_EQ(parse_heartbeat("hb1||-2|"), (Heartbeat{"", -2, ""}));
    EXPECT_EQ(parse_heartbeat("hb1|A| 7 |zz"), (Heartbeat{"A", 7, "zz"}));
}

TEST(Chat, FieldsRoundTripThroughTheLine) {
    const std::string odd = "a|b\\c\\p d\\";
    const std::string line = make_chat(odd, odd, odd, odd);
    EXPECT_EQ(line, R"(chat1|a\pb\\c\\p d\\|a\pb\\c\\p d\\|a\pb\\c\\p d\\|a\pb\\c\\p d\\)");
    EXPECT_EQ(parse_chat(line), (ChatMessage{odd, odd, odd, odd}));
    EXPECT_THROW(parse(line), FormatError);
}

TEST(Chat, TextIsCappedInCharactersAndLineBreaksBecomeBlanks) {
    const auto text_of = [](const std::string& text) {
        return parse_chat(make_chat("A", "ALL", text, "id"))->text;
    };
    // The cap is 100 characters: 150 x become 100, and 150 two-byte é become 200 bytes, still 100
    // characters. Each \r and \n becomes one blank, so the trailing \r\n leaves two.
    EXPECT_EQ(text_of(std::string(150, 'x')), std::string(100, 'x'));
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "é";
    EXPECT_EQ(text_of(accents), accents.substr(0, 200));
    EXPECT_EQ(text_of("two\nlines\r\n"), "two lines  ");
    EXPECT_EQ(text_of(""), "");
}

TEST(Chat, MissingMessageIdIsSenderAndMilliseconds) {
    const auto msg = parse_chat(make_chat("Aid 3", "Finish", "hi"));
    ASSERT_TRUE(msg.has_value());
    ASSERT_TRUE(msg->msgid.starts_with("Aid 3-"));
    // substr(6) skips the six bytes of "Aid 3-"; the rest is a millisecond clock reading, so it
    // exceeds 1.6e12.
    EXPECT_GT(std::stoll(msg->msgid.substr(6)), 1'600'000'000'000LL);
    EXPECT_EQ(chat_msgid("A", 1700000000123), "A-1700000000123");
}

TEST(Chat, ParseNeedsTheTagAndFiveFieldsAndKeepsRawBarsInTheText) {
    EXPECT_FALSE(parse_chat("chat1|a|b|c").has_value());
    EXPECT_FALSE(parse_chat("chat2|a|b|c|d").has_value());
    EXPECT_FALSE(parse_chat("v1|a|b|c|d").has_value());
    EXPECT_EQ(parse_chat("chat1|a|b|c|"), (ChatMessage{"a", "b", "c", ""}));
    // The text is everything after the fourth bar: its raw bars stay and its \p still unescapes to
    // a bar.
    EXPECT_EQ(parse_chat("chat1|a|b|c|x|y\\p|z"), (ChatMessage{"a", "b", "c", "x|y||z"}));
}

}  // namespace
}  // namespace mesh_sync
