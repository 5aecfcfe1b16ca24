/*
 * Quotes text and bytes the way Python's repr does. quote walks the text byte by byte and handles
 * two cases itself: a C1 control (two UTF-8 bytes) and U+2028/U+2029 (three). Every other byte
 * goes to append_escaped, which escapes the backslash, \n, \r, \t, the quote in use, and the
 * remaining C0 controls and DEL. quote_bytes reuses append_escaped with the apostrophe as quote,
 * after writing every byte from 0x80 up as \xNN.
 */
#include "text/quote.h"

#include <cstdio>

namespace text_base {

namespace {

void append_hex(std::string& out, unsigned char c) {
    // Backslash, 'x', two hex digits and the terminator: 0x1b becomes "\x1b" in exactly five
    // bytes.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

void append_escaped(std::string& out, unsigned char c, char quote_char) {
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // This test comes after the switch, so a backslash is never mistaken for the quote. Only the
    // quote in use is escaped; the other one is copied as is.
    if (c == static_cast<unsigned char>(quote_char)) {
        out += '\\';
        out += quote_char;
    } else if (c < 0x20 || c == 0x7f) {
        append_hex(out, c);
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

std::string quote(std::string_view text) {
    // Double quotes spare the escape when only the apostrophe occurs.
    const bool apostrophe = text.find('\'') != std::string_view::npos;
    // "it's" goes in double quotes with nothing escaped; a text holding both quote kinds takes
    // single quotes and escapes each apostrophe as \'.
    const char quote_char = apostrophe && text.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out(1, quote_char);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // U+0085 arrives as C2 85 and is written as \x85: one escape for the code point, consuming
        // both bytes.
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // C1 controls, U+0085 among them
            append_hex(out, next);
            ++i;
        } else if (text.substr(i).starts_with("\u2028") || text.substr(i).starts_with("\u2029")) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";  // line and paragraph separators
            i += 2;
        } else {
            append_escaped(out, c, quote_char);
        }
    }
    return out + quote_char;
}

std::string quote_bytes(std::span<const std::uint8_t> bytes) {
    std::string out = "b'";
    for (const std::uint8_t b : bytes) {
        // append_escaped would copy these bytes raw, so they are turned into hex here; DEL still
        // reaches hex through append_escaped.
        if (b >= 0x80) {
            append_hex(out, b);
        } else {
            append_escaped(out, b, '\'');
        }
    }
    return out + "'";
}

}  // namespace text_base
