/*
 * utf8_sequence_length is the only validity test. utf8_next, utf8_offset, utf8_length and
 * utf8_prefix step through text with it and count a malformed byte as a one-byte step.
 * for_each_piece cuts input into maximal well-formed runs and single malformed bytes;
 * utf8_is_valid, utf8_repair and utf8_valid_only differ only in what they do with each piece.
 * ascii_run speeds up the all-ASCII case.
 */
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace text_base {

namespace {

std::uint8_t byte_at(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

// Length of the leading run of ASCII bytes, tested eight at a time: most text read from a bus
// or a radio is ASCII, and this scan is most of the cost of checking it.
std::size_t ascii_run(std::string_view bytes) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    std::size_t run = 0;
    // memcpy allows an unaligned load, and masking the whole word works in either byte order. For
    // ten ASCII bytes followed by C3: the word loop stops at run 8 (16 exceeds 11), and the byte
    // loop below ends at 10.
    for (std::uint64_t word = 0; run + sizeof word <= bytes.size(); run += sizeof word) {
        std::memcpy(&word, bytes.data() + run, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
    }
    while (run < bytes.size() && byte_at(bytes, run) < 0x80) ++run;
    return run;
}

// Calls `valid(run)` for each well-formed run and `invalid()` for each malformed byte, in order.
template <class Valid, class Invalid>
void for_each_piece(std::string_view bytes, Valid valid, Invalid invalid) {
    while (!bytes.empty()) {
        std::size_t run = ascii_run(bytes);
        // After the ASCII prefix the run keeps taking whole characters, ASCII or multi-byte, until
        // a malformed byte or the end.
        while (run < bytes.size()) {
            const std::size_t length = utf8_sequence_length(bytes.substr(run));
            if (length == 0) break;
            run += length;
        }
        // valid only ever sees non-empty runs; input that starts with a malformed byte goes
        // straight to invalid.
        if (run > 0) valid(bytes.substr(0, run));
        bytes.remove_prefix(run);
        if (bytes.empty()) break;
        invalid();
        // Exactly one byte is dropped per malformed step: in "\xC3(" the C3 is one invalid call,
        // and "(" begins the next run.
        bytes.remove_prefix(1);
    }
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view rest) {
    if (rest.empty()) return 0;
    const std::uint8_t lead = byte_at(rest, 0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms. Lone continuation bytes (80..BF) and
    // F5..FF fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by 80..9F would encode below U+0800, and ED followed by A0..BF would be
        // U+D800..U+DFFF, so only the second byte's range is narrowed.
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off at the end gives 0, so its lead byte and each of its continuation bytes
    // count as malformed one by one.
    if (rest.size() < length) return 0;
    if (byte_at(rest, 1) < low || byte_at(rest, 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte_at(rest, i) < 0x80 || byte_at(rest, i) > 0xBF) return 0;
    }
    return length;
}

char32_t utf8_next(std::string_view text, std::size_t& pos) {
    const std::size_t length = utf8_sequence_length(text.substr(pos));
    if (length == 0) {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    const std::uint8_t lead = byte_at(text, pos);
    // The lead keeps 0x7F >> length bits: 0x1F, 0x0F or 0x07. For C3 A9 that is (0x03 << 6) | 0x29
    // = 0xE9, "é".
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = code << 6 | (byte_at(text, pos + i) & 0x3F);
    pos += length;
    return code;
}

std::vector<char32_t> utf8_decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
}

bool utf8_is_valid(std::string_view text) {
    bool valid = true;
    for_each_piece(
        text, [](std::string_view) {}, [&] { valid = false; });
    return valid;
}

std::size_t utf8_offset(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (; count > 0 && pos < text.size(); --count) {
        // The max with 1 makes a malformed byte one step, the same as utf8_next.
        pos += std::max<std::size_t>(utf8_sequence_length(text.substr(pos)), 1);
    }
    return pos;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += std::max<std::size_t>(utf8_sequence_length(text.substr(pos)), 1);
    }
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = 0;
    while (end < max_bytes) {
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text.substr(end)), 1);
        // A character that would cross the limit is left out whole: "aé" (three bytes) with
        // max_bytes 2 gives "a".
        if (end + length > max_bytes) break;
        end += length;
    }
    return text.substr(0, end);
}

std::string utf8_repair(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_piece(
        bytes, [&](std::string_view run) { out.append(run); },
        [&] { out.append(REPLACEMENT_UTF8); });
    return out;
}

std::string utf8_valid_only(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_piece(
        text, [&](std::string_view run) { out.append(run); }, [] {});
    return out;
}

}  // namespace text_base
