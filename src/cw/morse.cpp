/*
 * Builds each Morse table once, as a function-local static, and turns message text into words of
 * patterns. tokenize decodes the UTF-8 and upper-cases ASCII, then walks the code points.
 * Whitespace ends a word. A bracketed group becomes a single pattern through group_pattern. Every
 * other character goes through patterns_of, which tries MORSE, then ACCENTED, then the letters
 * unaccented gives. DECODE is derived from MORSE and PROSIGNS on its first call, so any change to
 * those two tables shows up in it.
 */
#include "cw/morse.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "text/strings.h"
#include "text/utf8.h"

namespace cw {

const std::map<char, Pattern>& MORSE() {
    static const std::map<char, Pattern> table{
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
    return table;
}

const std::map<std::string, Pattern, std::less<>>& PROSIGNS() {
    static const std::map<std::string, Pattern, std::less<>> table{
        {"AR", ".-.-."},   {"SK", "...-.-"}, {"BT", "-...-"},      {"KN", "-.--."},
        {"BK", "-...-.-"}, {"AS", ".-..."},  {"SOS", "...---..."},
    };
    return table;
}

const std::map<Pattern, std::string, std::less<>>& DECODE() {
    static const std::map<Pattern, std::string, std::less<>> table = [] {
        std::map<Pattern, std::string, std::less<>> decode;
        // Characters go in first so that the prosign loop below overwrites any pattern the two
        // share; a shared pattern then decodes as the prosign.
        for (const auto& [ch, pattern] : MORSE()) decode[pattern] = std::string(1, ch);
        for (const auto& [name, pattern] : PROSIGNS()) decode[pattern] = "<" + name + ">";
        return decode;
    }();
    return table;
}

const std::map<char32_t, Pattern>& ACCENTED() {
    static const std::map<char32_t, Pattern> table = [] {
        // Capital, small, pattern.
        const std::tuple<char32_t, char32_t, const char*> letters[] = {
            {U'À', U'à', ".--.-"},   {U'Å', U'å', ".--.-"}, {U'Ä', U'ä', ".-.-"},
            {U'Æ', U'æ', ".-.-"},    {U'Ą', U'ą', ".-.-"},  {U'Ç', U'ç', "-.-.."},
            {U'Ć', U'ć', "-.-.."},   {U'Ĉ', U'ĉ', "-.-.."}, {U'Ð', U'ð', "..--."},
            {U'È', U'è', ".-..-"},   {U'Ę', U'ę', "..-.."}, {U'É', U'é', "..-.."},
            {U'Ĝ', U'ĝ', "--.-."},   {U'Ĥ', U'ĥ', "----"},  {U'Ĵ', U'ĵ', ".---."},
            {U'Ł', U'ł', ".-..-"},   {U'Ń', U'ń', "--.--"}, {U'Ñ', U'ñ', "--.--"},
            {U'Ó', U'ó', "---."},    {U'Ö', U'ö', "---."},  {U'Ø', U'ø', "---."},
            {U'Ś', U'ś', "...-..."}, {U'Ŝ', U'ŝ', "...-."}, {U'Š', U'š', "----"},
            {U'Þ', U'þ', ".--.."},   {U'Ü', U'ü', "..--"},  {U'Ŭ', U'ŭ', "..--"},
            {U'Ź', U'ź', "--..-."},  {U'Ż', U'ż', "--..-"},
        };
        std::map<char32_t, Pattern> accented;
        // Capital and small share one pattern, and some patterns are shared between letters, so
        // decoding is never built from this table.
        for (const auto& [capital, small, pattern] : letters) {
            accented[capital] = pattern;
            accented[small] = pattern;
        }
        return accented;
    }();
    return table;
}

const std::map<std::string, Pattern, std::less<>>& LETTER_GROUPS() {
    static const std::map<std::string, Pattern, std::less<>> table{{"CH", "----"}};
    return table;
}

namespace {

// The letters a Latin letter without a pattern of its own is sent as: its accents removed
// ("Ô" as O), ligatures spelt out ("Œ" as OE, "ß" as SS); nothing for any other character.
std::string_view unaccented(char32_t cp) {
    // U+00C0 to U+017F, one base letter each; '*' marks the spelt-out ones, ' ' no letter
    // (or one of ACCENTED's).
    static constexpr std::string_view BASE =
        "AAAAAA CEEEEIIIIDNOOOOO OUUUUY *"
        "AAAAAA CEEEEIIIIDNOOOOO OUUUUY Y"
        "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII**JJKKKLLLLLLLLLLNNNNNNNNNOOOOOO**"
        "RRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
    // Anything below U+00C0 or past the end of BASE has no base letter; ASCII never reaches here
    // from patterns_of.
    if (cp < 0xC0 || cp >= 0xC0 + BASE.size()) return {};
    // The spelt-out letters are answered before BASE is indexed, because their BASE entry is only
    // a marker and not a letter.
    switch (cp) {
        case U'ß':
            return "SS";
        case U'Ĳ':
        case U'ĳ':
            return "IJ";
        case U'Œ':
        case U'œ':
            return "OE";
        default:
            break;
    }
    // U+00C0 reads BASE[0]; each later code point reads the next character.
    const std::size_t at = cp - 0xC0;
    return BASE[at] == ' ' ? std::string_view{} : BASE.substr(at, 1);
}

// The patterns one character is sent as, in order; none for a character without Morse.
std::vector<Pattern> patterns_of(char32_t cp) {
    const auto& morse = MORSE();
    // Only MORSE is consulted for ASCII, so a lower-case letter finds nothing unless tokenize has
    // upper-cased it first. ASCII without a pattern, such as a control character or '<', yields
    // nothing.
    if (cp < 0x80) {
        const auto it = morse.find(static_cast<char>(cp));
        if (it == morse.end()) return {};
        return {it->second};
    }
    // A letter with a pattern of its own wins over its unaccented form, so "É" sends ..-.. and not
    // the pattern of E.
    if (const auto it = ACCENTED().find(cp); it != ACCENTED().end()) return {it->second};
    std::vector<Pattern> letters;
    // Yields zero, one or two patterns, e.g. two for "Œ" (O then E), which tokenize adds to the
    // word as separate characters.
    for (char letter : unaccented(cp)) letters.push_back(morse.at(letter));
    return letters;
}

// The pattern of a "<...>" group: a prosign by its trimmed name, else the characters run
// together; characters without a pattern add nothing.
Pattern group_pattern(std::vector<char32_t>::const_iterator begin,
                      std::vector<char32_t>::const_iterator end) {
    while (begin != end && text_base::is_space(*begin)) ++begin;
    while (end != begin && text_base::is_space(*(end - 1))) --end;
    std::string name;
    // Each code point is narrowed to a char, so a non-ASCII one could come out equal to an ASCII
    // letter. The prosign lookup is therefore made only when every code point was ASCII.
    bool ascii = true;
    for (auto it = begin; it != end; ++it) {
        if (*it >= 0x80) ascii = false;
        name += static_cast<char>(*it);
    }
    if (ascii) {
        for (const auto* table : {&PROSIGNS(), &LETTER_GROUPS()}) {
            if (const auto it = table->find(name); it != table->end()) return it->second;
        }
    }
    // Not a known name: the patterns are run together with no gap, e.g. "<SN>" gives "..." + "-."
    // = "...-.". An empty or all-unsendable group gives "", which tokenize drops.
    Pattern joined;
    for (auto it = begin; it != end; ++it) {
        for (const Pattern& pattern : patterns_of(*it)) joined += pattern;
    }
    return joined;
}

}  // namespace

std::vector<Word> tokenize(std::string_view text) {
    std::vector<char32_t> chars = text_base::utf8_decode(text);
    // Upper-casing comes before any lookup, so "<ar>" finds AR and "e" finds E.
    std::transform(chars.begin(), chars.end(), chars.begin(), text_base::ascii_upper);

    std::vector<Word> words;
    Word word;
    // Skipping empty words keeps the never-empty rule. clear() follows the move because a
    // moved-from vector's contents are unspecified.
    const auto end_word = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (auto it = chars.begin(); it != chars.end(); ++it) {
        // A '<' with no later '>' is not a group; it falls through to the ordinary path, where it
        // has no pattern and is skipped.
        if (*it == U'<') {
            // The first '>' closes the group. Spaces inside it do not break the word, and an inner
            // '<' is just a character without Morse.
            const auto close = std::find(it + 1, chars.end(), U'>');
            if (close != chars.end()) {
                if (Pattern pattern = group_pattern(it + 1, close); !pattern.empty()) {
                    word.push_back(std::move(pattern));
                }
                // The loop's ++ then steps past the '>'.
                it = close;
                continue;
            }
        }
        if (text_base::is_space(*it)) {
            end_word();
        } else {
            for (Pattern& pattern : patterns_of(*it)) word.push_back(std::move(pattern));
        }
    }
    end_word();
    return words;
}

}  // namespace cw
