#include "cw/morse.h"

#include <algorithm>
#include <optional>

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
        for (const auto& [ch, pattern] : MORSE()) decode[pattern] = std::string(1, ch);
        for (const auto& [name, pattern] : PROSIGNS()) decode[pattern] = "<" + name + ">";
        return decode;
    }();
    return table;
}

namespace {

std::optional<Pattern> morse_of(char32_t cp) {
    if (cp >= 0x80) return std::nullopt;
    const auto& morse = MORSE();
    const auto it = morse.find(static_cast<char>(cp));
    if (it == morse.end()) return std::nullopt;
    return it->second;
}

// The pattern of a "<...>" group: a prosign by its trimmed name, else the characters run
// together; characters without a pattern add nothing.
Pattern group_pattern(std::vector<char32_t>::const_iterator begin,
                      std::vector<char32_t>::const_iterator end) {
    while (begin != end && text_base::is_space(*begin)) ++begin;
    while (end != begin && text_base::is_space(*(end - 1))) --end;
    std::string name;
    bool ascii = true;
    for (auto it = begin; it != end; ++it) {
        if (*it >= 0x80) ascii = false;
        name += static_cast<char>(*it);
    }
    if (ascii) {
        const auto& prosigns = PROSIGNS();
        if (const auto it = prosigns.find(name); it != prosigns.end()) return it->second;
    }
    Pattern joined;
    for (auto it = begin; it != end; ++it) {
        if (const auto pattern = morse_of(*it)) joined += *pattern;
    }
    return joined;
}

}  // namespace

std::vector<Word> tokenize(std::string_view text) {
    std::vector<char32_t> chars = text_base::utf8_decode(text);
    std::transform(chars.begin(), chars.end(), chars.begin(), text_base::ascii_upper);

    std::vector<Word> words;
    Word word;
    const auto end_word = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (auto it = chars.begin(); it != chars.end(); ++it) {
        if (*it == U'<') {
            const auto close = std::find(it + 1, chars.end(), U'>');
            if (close != chars.end()) {
                if (Pattern pattern = group_pattern(it + 1, close); !pattern.empty()) {
                    word.push_back(std::move(pattern));
                }
                it = close;
                continue;
            }
        }
        if (text_base::is_space(*it)) {
            end_word();
        } else if (auto pattern = morse_of(*it)) {
            word.push_back(std::move(*pattern));
        }
    }
    end_word();
    return words;
}

}  // namespace cw
