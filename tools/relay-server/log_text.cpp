/*
 * Quotes outside text for the request log by walking it one UTF-8 sequence at a time and
 * hex-escaping every byte of a sequence that is invalid or invisible, or is a quote or a
 * backslash. It also makes short HMAC-SHA256 tags of bucket ids from a random key drawn once in
 * the constructor.
 */
#include "log_text.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace relay {

namespace {

// Code points that print nothing yet change how a line reads.
bool invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

// The length of the valid UTF-8 sequence at the start of `text` and its code point, or 0.
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t size = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would lie
    // past U+10FFFF, so they are rejected at once.
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2, code = lead & 0x1F, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        size = 3, code = lead & 0x0F, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        size = 4, code = lead & 0x07, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid.
    if (text.size() < size) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms fall under `min`: for example, E0 80 80 builds 0, below 0x800. Surrogates and
    // values past U+10FFFF are not code points either.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return size;
}

}  // namespace

std::string log_text(std::string_view text) {
    std::string out = "'";
    while (!text.empty()) {
        char32_t code = 0;
        std::size_t size = utf8_sequence(text, code);
        // For invalid bytes only the first byte is escaped, and the walk resumes at the next byte,
        // so one bad byte cannot swallow valid text after it.
        const bool escape = size == 0 || invisible(code) || code == '\\' || code == '\'';
        if (size == 0) size = 1;
        if (escape) {
            for (std::size_t i = 0; i < size; ++i) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x",
                              static_cast<unsigned char>(text[i]));
                out += escaped;
            }
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    return out + "'";
}

BucketTag::BucketTag() {
    if (RAND_bytes(_key.data(), static_cast<int>(_key.size())) != 1) {
        throw std::runtime_error("no random bytes for the log's bucket key");
    }
}

std::string BucketTag::operator()(std::string_view bucket) const {
    unsigned char digest[32];
    unsigned int size = 0;
    HMAC(EVP_sha256(), _key.data(), static_cast<int>(_key.size()),
         reinterpret_cast<const unsigned char*>(bucket.data()), bucket.size(), digest, &size);
    std::string tag = "#";
    // Only the first 4 of the 32 digest bytes are used, which gives '#' followed by 8 hex digits.
    for (int i = 0; i < 4; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        tag += hex;
    }
    return tag;
}

}  // namespace relay
