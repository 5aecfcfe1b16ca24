#pragma once
// The text of an HTTP/1.1 request as a server reads it, without any network: the head, the
// target with its query, and how the body is framed. Everything here comes from outside.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace http {

struct RequestHead {
    std::string method;
    std::string target;
    int minor_version = 1;  // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // Whether the connection stays open after the answer.
    bool keep_alive() const;
};

// The head from its first line to the last header line, without the blank line that ends it;
// nothing when it is not a request line followed by "Name: value" lines.
std::optional<RequestHead> parse_head(std::string_view text);

struct Target {
    std::string path;                          // percent-decoded
    std::map<std::string, std::string> query;  // decoded; "+" is a blank; the first of a name wins
};

// Nothing when the target is not an absolute path.
std::optional<Target> parse_target(std::string_view target);

struct BodyFraming {
    enum Kind { none, sized, chunked } kind = none;
    std::size_t length = 0;  // for `sized`
};

struct Refusal {
    int status;
    const char* message;
};

// How the body arrives, or why it is refused: compressed bodies (415), other transfer codings
// (501), a declared length beyond `max_body` (413), or framing that is ambiguous (400).
std::variant<BodyFraming, Refusal> body_framing(const RequestHead& head, std::size_t max_body);

// The size of a chunk from its line (hex digits, then maybe ";extensions"); nothing when it is
// not one or has more than 8 digits.
std::optional<std::size_t> parse_chunk_size(std::string_view line);

}  // namespace http
