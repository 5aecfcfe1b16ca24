#pragma once
// What the request log shows of text that came from outside: one rule for all of it, so that no
// request can forge a log line or hide what it sent, and bucket ids only as a keyed hash.

#include <array>
#include <string>
#include <string_view>

namespace relay {

// The text in single quotes. Printable UTF-8 stays; every byte of a control character (C0, DEL,
// C1), of an invisible format or direction character (U+200B..U+200F, U+2028..U+202E, U+2060..
// U+206F, U+FEFF and the like), of the quote, the backslash and of invalid UTF-8 becomes \xNN.
std::string log_text(std::string_view text);

// A short keyed hash of a bucket id: the log can tell requests of one event apart without
// letting its reader try agency and event names against it. The key is new at every start.
class BucketTag {
public:
    BucketTag();
    std::string operator()(std::string_view bucket) const;

private:
    std::array<unsigned char, 32> _key{};
};

}  // namespace relay
