#pragma once
// Byte sequences that are not well-formed UTF-8, each with how many bytes it spans: every
// caller of the text base must treat each such byte as one malformed character.

#include <cstddef>
#include <string>

namespace test_support {

struct MalformedUtf8 {
    const char* name;
    std::string bytes;
};

inline const MalformedUtf8 MALFORMED_UTF8[] = {
    {"overlong two-byte slash", "\xC0\xAF"},
    {"overlong two-byte space", "\xC1\xA0"},
    {"overlong three-byte NUL", "\xE0\x80\x80"},
    {"overlong three-byte space", "\xE0\x80\xA0"},
    {"overlong four-byte", "\xF0\x80\x80\xA0"},
    {"high surrogate", "\xED\xA0\x80"},
    {"low surrogate", "\xED\xBF\xBF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"lead F5", "\xF5\x80\x80\x80"},
    {"byte FF", "\xFF"},
    {"stray continuation", "\x80"},
    {"truncated two-byte", "\xC3"},
    {"truncated three-byte", "\xE2\x82"},
    {"truncated four-byte", "\xF0\x9F\x8C"},
};

}  // namespace test_support
