#pragma once
// The Morse vocabulary: characters and prosigns to patterns, patterns back to text, and the
// tokenizer that turns message text into words of patterns. A pattern is a string over "."
// and "-", first element first.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cw {

using Pattern = std::string;
using Word = std::vector<Pattern>;

// One upper-case ASCII character to its pattern: 26 letters, 10 digits, 18 punctuation marks.
const std::map<char, Pattern>& MORSE();

// Prosign name ("AR", "SK", ...) to the run-together pattern of its letters.
const std::map<std::string, Pattern, std::less<>>& PROSIGNS();

// Accented and other Latin letters with a well-known pattern of their own ("É" ..-..,
// "Ü" ..--, "Ø" ---.), capital and small. Other Latin letters are sent with their accents
// removed ("Ô" as O, "ß" as SS).
const std::map<char32_t, Pattern>& ACCENTED();

// Letters written as two, sent in brackets as one pattern: "<CH>" is ----.
const std::map<std::string, Pattern, std::less<>>& LETTER_GROUPS();

// Pattern to decoded text: the inverted MORSE, with prosign patterns mapped to "<NAME>" in
// place of the character that shares them (+ = ( & never come out).
const std::map<Pattern, std::string, std::less<>>& DECODE();

// The message as words of patterns in sending order; never an empty word. Text is UTF-8:
// ASCII letters are upper-cased, Latin letters take ACCENTED or lose their accents, every
// other non-ASCII character is skipped whole, and any Unicode whitespace breaks words.
// "<NAME>" sends a prosign, a letter group or a run-together group.
std::vector<Word> tokenize(std::string_view text);

}  // namespace cw
