/*
 * Checks the Morse tables and the tokenizer against fixed expectations. The tables are compared
 * whole against literal maps and then cross-checked: each prosign's pattern must equal its
 * letters' patterns run together, and DECODE must invert MORSE except where a prosign claims the
 * same pattern. Tokenize is driven by named parameterised cases, in ASCII and in UTF-8, each
 * pairing input text with the exact list of words of patterns. A final round trip feeds every
 * decoded text back through tokenize.
 */
#include "cw/morse.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cw {
namespace {

using Words = std::vector<Word>;

// Map equality pins every entry. The distinct-pattern count then proves that no two of the 54
// characters share a pattern, because any duplicate would shrink the set below 54.
TEST(MorseTables, EveryCharacterPattern) {
    const std::map<char, Pattern> expected{
        {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},    {'D', "-.."},    {'E', "."},
        {'F', "..-."},   {'G', "--."},    {'H', "...."},    {'I', ".."},     {'J', ".---"},
        {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},      {'N', "-."},     {'O', "---"},
        {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},     {'S', "..."},    {'T', "-"},
        {'U', "..-"},    {'V', "...-"},   {'W', ".--"},     {'X', "-..-"},   {'Y', "-.--"},
        {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},   {'2', "..---"},  {'3', "...--"},
        {'4', "....-"},  {'5', "....."},  {'6', "-...."},   {'7', "--..."},  {'8', "---.."},
        {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"},  {'?', "..--.."}, {'\'', ".----."},
        {'!', "-.-.--"}, {'/', "-..-."},  {'(', "-.--."},   {')', "-.--.-"}, {'&', ".-..."},
        {':', "---..."}, {';', "-.-.-."}, {'=', "-...-"},   {'+', ".-.-."},  {'-', "-....-"},
        {'_', "..--.-"}, {'"', ".-..-."}, {'$', "...-..-"}, {'@', ".--.-."},
    };
    EXPECT_EQ(MORSE(), expected);
    std::set<Pattern> distinct;
    for (const auto& [ch, pattern] : MORSE()) distinct.insert(pattern);
    EXPECT_EQ(distinct.size(), 54u) << "two characters share a pattern";
}

TEST(MorseTables, ProsignsRunTheirLettersTogether) {
    // The transparent comparator std::less<> makes this map's type match what PROSIGNS() returns,
    // which EXPECT_EQ needs in order to compare the two maps.
    const std::map<std::string, Pattern, std::less<>> expected{
        {"AR", ".-.-."},   {"SK", "...-.-"}, {"BT", "-...-"},      {"KN", "-.--."},
        {"BK", "-...-.-"}, {"AS", ".-..."},  {"SOS", "...---..."},
    };
    EXPECT_EQ(PROSIGNS(), expected);
    for (const auto& [name, pattern] : PROSIGNS()) {
        Pattern joined;
        // MORSE().at throws for a letter missing from the table, so the test fails instead of
        // joining an empty pattern. For example, SOS joins "..." + "---" + "..." into "...---...".
        for (const char c : name) joined += MORSE().at(c);
        EXPECT_EQ(joined, pattern) << name;
    }
}

TEST(MorseTables, DecodeInvertsMorseWithProsignsWinning) {
    const auto& decode = DECODE();
    // 57 is the 54 characters plus the 7 prosigns, less the 4 characters whose patterns a prosign
    // also uses: '+' shares with AR, '=' with BT, '(' with KN and '&' with AS.
    EXPECT_EQ(decode.size(), 57u);
    std::set<std::string> texts;
    for (const auto& [pattern, text] : decode) texts.insert(text);
    // The prosign wins each of those four shared patterns, so the losing characters never appear
    // as decoded text.
    for (const char never : {'+', '=', '(', '&'}) {
        EXPECT_FALSE(texts.contains(std::string(1, never))) << never;
    }
    EXPECT_EQ(decode.at(".-.-."), "<AR>");
    EXPECT_EQ(decode.at("-...-"), "<BT>");
    EXPECT_EQ(decode.at("-.--."), "<KN>");
    EXPECT_EQ(decode.at(".-..."), "<AS>");
    EXPECT_EQ(decode.at("...-.-"), "<SK>");
    EXPECT_EQ(decode.at("-...-.-"), "<BK>");
    EXPECT_EQ(decode.at("...---..."), "<SOS>");
    // Every character outside the four collisions must decode back to itself.
    for (const auto& [ch, pattern] : MORSE()) {
        if (std::string("+=(&").find(ch) == std::string::npos) {
            EXPECT_EQ(decode.at(pattern), std::string(1, ch));
        }
    }
    std::size_t longest = 0;
    for (const auto& [pattern, text] : decode) {
        longest = std::max(longest, pattern.size());
        // No entry may be six or more dits with no dah. For example, the eight dits that "<HH>"
        // tokenizes to are not in the table.
        EXPECT_FALSE(pattern.size() >= 6 && pattern.find('-') == Pattern::npos) << pattern;
    }
    // The longest pattern is SOS at 9 elements.
    EXPECT_EQ(longest, 9u);
}

// name becomes the gtest parameter name, so it must be a valid identifier and unique within its
// suite.
struct TokenizeCase {
    const char* name;
    std::string text;
    Words words;
};

class Tokenize : public testing::TestWithParam<TokenizeCase> {};

// The whole word list is compared, so both where words break and the order of patterns inside a
// word count.
TEST_P(Tokenize, Rules) { EXPECT_EQ(tokenize(GetParam().text), GetParam().words); }

// These cases fix the rules. A run of blanks is one break, and unknown characters are dropped
// without breaking a word. A <...> group sends its trimmed contents as one run-together pattern
// that ends at the first '>', and it may cross whitespace. An unclosed '<' or a lone '>' is
// skipped and the rest is sent letter by letter. Brackets inside "[..--]" are skipped, while '.'
// and '-' are sent as the punctuation characters they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    testing::Values(TokenizeCase{"Empty", "", {}},
                    TokenizeCase{"OnlyWhitespace", " \t\r\n\v\f ", {}},
                    TokenizeCase{"OnlyUnknown", "#%^*~`|\\[]{}", {}},
                    TokenizeCase{"LowerCaseSendsAsUpper", "cq", {{"-.-.", "--.-"}}},
                    TokenizeCase{
                        "RunsOfBlanksAreOneBreak", "cq  de", {{"-.-.", "--.-"}, {"-..", "."}}},
                    TokenizeCase{"LeadingAndTrailingWhitespace", "\n  e\t\t", {{"."}}},
                    TokenizeCase{"ProsignGluedToLetters", "TU<SK>", {{"-", "..-", "...-.-"}}},
                    TokenizeCase{"ProsignLowerCase", "<ar>", {{".-.-."}}},
                    TokenizeCase{"ProsignNameTrimmed", "< AR >", {{".-.-."}}},
                    TokenizeCase{"GroupInnerSpaceAddsNothing", "<A R>", {{".-.-."}}},
                    TokenizeCase{"GroupOfUnknownName", "<HH>", {{"........"}}},
                    TokenizeCase{"GroupYieldingNothingIsConsumed", "E<#>E", {{".", "."}}},
                    TokenizeCase{"GroupOnlyIsNothing", "<#>", {}},
                    TokenizeCase{"GroupEndsAtFirstClose", "<SOS>>", {{"...---..."}}},
                    TokenizeCase{"GroupOpenedInsideGroup", "<<AR>", {{".-.-."}}},
                    TokenizeCase{"UnclosedBracketSkipped", "<AR", {{".-", ".-."}}},
                    TokenizeCase{"LoneCloseSkipped", "A>B", {{".-", "-..."}}},
                    TokenizeCase{"UnknownCharacterNeitherSendsNorBreaks", "A#B", {{".-", "-..."}}},
                    TokenizeCase{"DecoderMarkerSendsItsPunctuation",
                                 "[..--]",
                                 {{".-.-.-", ".-.-.-", "-....-", "-....-"}}},
                    TokenizeCase{"GroupMayCrossWhitespace", "<A\nR> K", {{".-.-."}, {"-.-"}}}),
    [](const auto& info) { return info.param.name; });

// Input is read as UTF-8 code points, not bytes. Letters that have patterns of their own keep
// them, other Latin letters are sent without their accents, a fullwidth letter is skipped, and
// Unicode spaces break words or are trimmed inside a group. Malformed or truncated sequences are
// skipped without swallowing the ASCII that follows them.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Tokenize,
    testing::Values(
        // U+0141 is C5 81: a byte-wise upper-case or cast would find 'A' (0x41) in it.
        TokenizeCase{"NonAsciiLetterTakenWhole",
                     "\xC5\x81"
                     "E",
                     {{".-..-", "."}}},
        TokenizeCase{"LettersWithPatternsOfTheirOwnAndAccentsRemoved",
                     "caf\xC3\xA9 \xC3\xBC"
                     "ber \xC3\x98resund \xC3\xB1 \xC3\x9F 73",
                     {{"-.-.", ".-", "..-.", "..-.."},
                      {"..--", "-...", ".", ".-."},
                      {"---.", ".-.", ".", "...", "..-", "-.", "-.."},
                      {"--.--"},
                      {"...", "..."},
                      {"--...", "...--"}}},
        TokenizeCase{"CapitalsAsSmall", "\xC3\x89\xC3\x84\xC3\x85", {{"..-..", ".-.-", ".--.-"}}},
        TokenizeCase{"OtherLatinLettersLoseTheirAccents",
                     "\xC3\x94\xC3\x9D\xC5\x92",
                     {{"---", "-.--", "---", "."}}},
        TokenizeCase{"ChInBracketsIsOneLetter", "<ch> CH", {{"----"}, {"-.-.", "...."}}},
        TokenizeCase{"FullwidthLetterSkipped", "\xEF\xBC\xA1", {}},
        TokenizeCase{"NoBreakSpaceBreaksWords", "E\xC2\xA0T", {{"."}, {"-"}}},
        TokenizeCase{"IdeographicSpaceBreaksWords", "E\xE3\x80\x80T", {{"."}, {"-"}}},
        TokenizeCase{"LineSeparatorBreaksWords", "E\xE2\x80\xA8T", {{"."}, {"-"}}},
        TokenizeCase{"UnicodeSpaceTrimmedInGroup", "<\xE2\x80\x83SK\xE2\x80\x83>", {{"...-.-"}}},
        TokenizeCase{"NonAsciiInsideGroup", "<A\xC5\x81R>", {{".-.-..-.-."}}},
        // U+0152 cut to a byte would be 'R' and make the name AR.
        TokenizeCase{"NonAsciiNeverCompletesAProsignName",
                     "<A\xC5\x92>",
                     {{".-"
                       "---"
                       "."}}},
        TokenizeCase{"MalformedBytesSkipped",
                     "\xFF"
                     "E\x80\xC3"
                     "T\xED\xA0\x80",
                     {{".", "-"}}},
        TokenizeCase{"TruncatedSequenceKeepsFollowingAscii",
                     "\xE2\x80"
                     "A",
                     {{".-"}}}),
    [](const auto& info) { return info.param.name; });

// Each decoded text, whether a prosign like "<AR>" or a single character, must tokenize to exactly
// one word holding its own pattern. Because prosigns won the shared patterns, "<AR>" is checked
// and '+' never is.
TEST(TokenizeRoundTrip, DecodedProsignsAndCharactersSendAsTheSamePattern) {
    for (const auto& [pattern, text] : DECODE()) {
        EXPECT_EQ(tokenize(text), Words{{pattern}}) << text;
    }
}

}  // namespace
}  // namespace cw
