/*
 * Splits free text into chunks of at most a given number of code points. words cuts the text into
 * non-empty runs of non-space characters. split_chunks then packs those runs greedily, joining
 * them with single blanks. Lengths are counted with utf8_length, and an over-long word is cut at
 * the byte offset that utf8_offset returns, so a multi-byte character is never split.
 */
#include "app/chunks.h"

#include <algorithm>

#include "text/strings.h"
#include "text/utf8.h"

namespace vandrel {

namespace {

// Runs of spaces at the start, middle or end yield no empty words; empty or all-blank text gives
// no words at all.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text_base::is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !text_base::is_ascii_space(text[i])) ++i;
        if (i > start) {
            result.push_back(text.substr(start, i - start));
        }
    }
    return result;
}

}  // namespace

std::vector<std::string> split_chunks(std::string_view text, std::size_t limit) {
    using text_base::utf8_length;
    using text_base::utf8_offset;
    // With a limit of 0, the cutting loop would subtract 0 and never end, so the limit is at least
    // 1.
    limit = std::max<std::size_t>(limit, 1);
    std::vector<std::string> chunks;
    std::string current;
    std::size_t current_length = 0;
    for (std::string_view word : words(text)) {
        std::size_t length = text_base::utf8_length(word);
        // With a limit of 5, a 12-character word gives the chunks "abcde" and "fghij", and its
        // 2-character tail continues below like any word.
        while (length > limit) {
            if (!current.empty()) {
                chunks.push_back(std::move(current));
                current.clear();
                current_length = 0;
            }
            // utf8_offset turns a count of code points into a byte offset, so the cut falls
            // between characters.
            const std::size_t cut = text_base::utf8_offset(word, limit);
            chunks.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
            length -= limit;
        }
        if (current.empty()) {
            current = word;
            current_length = length;
        } else if (current_length + 1 + length <= limit) {
            current += ' ';
            current += word;
            current_length += 1 + length;
        } else {
            chunks.push_back(std::move(current));
            current = word;
            current_length = length;
        }
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
    return chunks;
}

}  // namespace vandrel
