/*
 * Parses the request head, the target with its query, the body framing and chunk-size lines from
 * raw text, touching no socket. Each parser returns nothing or a Refusal on malformed input rather
 * than throwing, so a caller can answer with the matching status directly. Names compare without
 * regard to ASCII case only.
 */
#include "http_request.h"

#include <algorithm>
#include <charconv>

namespace http {

namespace {

// The two-range std::equal returns false when the lengths differ, so "Host" never matches "Hos".
bool same_text(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// Strips blanks and tabs from both ends; text of only blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Letters, digits and the listed symbols only; an empty text is not a token.
bool is_token(std::string_view text) {
    static constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               EXTRA.find(c) != std::string_view::npos;
    });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" is "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The i + 2 < size test makes sure both digits exist, so a "%4" at the end stays literal;
        // "%41" becomes "A" and i skips the two digits.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            // '+' becomes a blank only in query parts; in the path it stays a '+'.
            out += plus_is_blank && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_text(key, name)) return value;
    }
    return std::nullopt;
}

bool RequestHead::keep_alive() const {
    const auto connection = header("Connection");
    if (connection && same_text(*connection, "close")) return false;
    return minor_version >= 1 || (connection && same_text(*connection, "keep-alive"));
}

std::optional<RequestHead> parse_head(std::string_view text) {
    RequestHead head;
    // Without any CRLF the whole text is the request line and no headers are read.
    auto line_end = text.find("\r\n");
    const std::string_view first = text.substr(0, line_end);
    const auto space = first.find(' ');
    // When the first find fails, space + 1 wraps to zero; the check below rejects the line anyway.
    const auto second_space = first.find(' ', space + 1);
    if (space == std::string_view::npos || second_space == std::string_view::npos) {
        return std::nullopt;
    }
    head.method = first.substr(0, space);
    head.target = first.substr(space + 1, second_space - space - 1);
    const std::string_view version = first.substr(second_space + 1);
    // The version must be exactly "HTTP/1." and one digit; a blank inside the target, as in "GET
    // /a b HTTP/1.1", leaves "b HTTP/1.1" as the version, which fails.
    if (!is_token(head.method) || head.target.empty() || version.size() != 8 ||
        version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') {
        return std::nullopt;
    }
    // Blanks, control characters and DEL are refused anywhere in the target.
    if (std::any_of(head.target.begin(), head.target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; })) {
        return std::nullopt;
    }
    head.minor_version = version[7] - '0';
    // Each pass reads the line after the previous CRLF; the last line has no CRLF after it, so
    // find gives npos, substr takes the rest and the loop stops. A trailing CRLF would leave an
    // empty line without a colon, which fails the head.
    while (line_end != std::string_view::npos) {
        const auto start = line_end + 2;
        line_end = text.find("\r\n", start);
        const std::string_view line = text.substr(start, line_end - start);
        const auto colon = line.find(':');
        // An empty name or one with blanks before the colon is not a token, so continuation lines
        // and "Name : value" are refused.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
            return std::nullopt;
        }
        const std::string_view value = trim(line.substr(colon + 1));
        // Lines split only on CRLF, so a lone CR or LF can remain inside a value; such a header is
        // refused.
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return c == '\r' || c == '\n'; })) {
            return std::nullopt;
        }
        head.headers.emplace_back(line.substr(0, colon), value);
    }
    return head;
}

std::optional<Target> parse_target(std::string_view target) {
    // Only targets starting with '/' are taken; an absolute URL or "*" gives nothing.
    if (target.empty() || target.front() != '/') return std::nullopt;
    Target result;
    const auto question = target.find('?');
    // The target splits at the raw '?' before decoding, so an encoded "%3F" in the path stays part
    // of the path.
    result.path = percent_decode(target.substr(0, question), false);
    if (question == std::string_view::npos) return result;
    std::string_view query = target.substr(question + 1);
    // Pieces between '&' are name=value pairs; one without '=' gets an empty value, and one whose
    // decoded name is empty is skipped, so "a=1&&=2" yields only a.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        std::string name = percent_decode(pair.substr(0, equals), true);
        std::string value =
            equals == std::string_view::npos ? "" : percent_decode(pair.substr(equals + 1), true);
        // try_emplace keeps the first value of a repeated name: "x=1&x=2" leaves x at "1".
        if (!name.empty()) result.query.try_emplace(std::move(name), std::move(value));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return result;
}

std::variant<BodyFraming, Refusal> body_framing(const RequestHead& head, std::size_t max_body) {
    const auto encoding = head.header("Content-Encoding");
    // Any content coding other than identity is refused before the framing is looked at.
    if (encoding && !same_text(*encoding, "identity")) {
        return Refusal{415, "compressed request bodies are not accepted; send plain JSON"};
    }
    const auto transfer = head.header("Transfer-Encoding");
    const auto length = head.header("Content-Length");
    std::size_t lengths = 0;
    // header() sees only the first Content-Length, so every one is counted here; two of them make
    // the length ambiguous even when they agree.
    for (const auto& [name, value] : head.headers) lengths += same_text(name, "Content-Length");
    if (transfer) {
        // Transfer-Encoding must be exactly "chunked"; a list such as "gzip, chunked" is refused
        // with 501.
        if (!same_text(*transfer, "chunked")) {
            return Refusal{501, "only the chunked transfer coding is understood"};
        }
        // Both framings at once are refused, whatever the length says.
        if (length) return Refusal{400, "a body cannot have a length and be chunked"};
        return BodyFraming{BodyFraming::chunked};
    }
    // No length and no chunking means no body.
    if (!length) return BodyFraming{};
    std::size_t bytes = 0;
    const auto [end, error] =
        std::from_chars(length->data(), length->data() + length->size(), bytes);
    // from_chars takes no sign, and the end check rejects anything after the digits, so "+5", "-5"
    // and "12abc" are all 400.
    if (lengths != 1 || length->empty() || error == std::errc::invalid_argument ||
        end != length->data() + length->size()) {
        return Refusal{400, "Content-Length must be one whole number"};
    }
    // An out-of-range number is still all digits, so it counts as too large (413) rather than
    // malformed.
    if (error == std::errc::result_out_of_range || bytes > max_body) {
        return Refusal{413, "request body too large"};
    }
    return BodyFraming{BodyFraming::sized, bytes};
}

std::optional<std::size_t> parse_chunk_size(std::string_view line) {
    // Chunk extensions after ';' are ignored.
    const std::string_view digits = line.substr(0, line.find(';'));
    const std::string_view size = trim(digits);
    // At most 8 hex digits keep the value at or below 0xFFFFFFFF, so the loop below cannot
    // overflow; "1a" gives 26.
    if (size.empty() || size.size() > 8) return std::nullopt;
    std::size_t value = 0;
    for (const char c : size) {
        const int digit = hex_value(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return value;
}

}  // namespace http
