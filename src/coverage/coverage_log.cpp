#include "coverage/coverage_log.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) { return is_digit(c) || c == '-' || c == '.'; }

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text_base::is_ascii_space(text[pos])) ++pos;
    return pos;
}

// The run of characters accepted by `accept` right after the first occurrence of `key` that
// has one (blanks in between when `blanks` is set).
template <class Accept>
std::optional<std::string_view> run_after(std::string_view body, std::string_view key, bool blanks,
                                          Accept accept) {
    for (auto at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
        std::size_t start = at + key.size();
        if (blanks) start = skip_blanks(body, start);
        std::size_t end = start;
        while (end < body.size() && accept(body[end])) ++end;
        if (end > start) return body.substr(start, end - start);
    }
    return std::nullopt;
}

// A run such as "-", "1.2.3" or "5-" does not read as a number and leaves the value absent.
std::optional<double> number_after(std::string_view body, std::string_view key, bool blanks) {
    const auto run = run_after(body, key, blanks, is_number_char);
    if (!run) return std::nullopt;
    const std::string digits(*run);
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> digits_after(std::string_view body, std::string_view key,
                                          bool blanks) {
    const auto run = run_after(body, key, blanks, is_digit);
    if (!run) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : *run) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

std::int64_t hops_after(std::string_view body, std::string_view key, bool blanks) {
    const auto hops = digits_after(body, key, blanks);
    if (!hops) return 0;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(*hops > kMax ? kMax : *hops);
}

// Text between single quotes right after the key (no escapes: paths are plain hex).
std::string_view path_after(std::string_view body, std::string_view key, bool blanks) {
    for (auto at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
        std::size_t start = at + key.size();
        if (blanks) start = skip_blanks(body, start);
        if (start >= body.size() || body[start] != '\'') continue;
        const auto close = body.find('\'', start + 1);
        if (close == std::string_view::npos) continue;
        return body.substr(start + 1, close - start - 1);
    }
    return {};
}

// A quoted literal after the key, where a backslash escapes the next character.
std::optional<std::string_view> quoted_after(std::string_view body, std::string_view key,
                                             char quote) {
    for (auto at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
        const std::size_t open = skip_blanks(body, at + key.size());
        if (open >= body.size() || body[open] != quote) continue;
        for (std::size_t i = open + 1; i < body.size(); ++i) {
            if (body[i] == '\\') {
                if (++i >= body.size()) break;
            } else if (body[i] == quote) {
                return body.substr(open + 1, i - open - 1);
            }
        }
    }
    return std::nullopt;
}

std::string_view raw_message(std::string_view body) {
    if (auto single = quoted_after(body, "'message':", '\'')) return *single;
    if (auto dbl = quoted_after(body, "'message':", '"')) return *dbl;
    return {};
}

// "msg=" followed by a quoted literal that closes the body (only blanks after it).
std::string_view trailing_message(std::string_view body) {
    const auto last = body.find_last_not_of(text_base::ASCII_BLANKS);
    if (last == std::string_view::npos) return {};
    const char quote = body[last];
    if (quote != '\'' && quote != '"') return {};
    for (auto at = body.find("msg="); at != std::string_view::npos;
         at = body.find("msg=", at + 1)) {
        const std::size_t open = at + 4;
        if (open < last && body[open] == quote) {
            return body.substr(open + 1, last - open - 1);
        }
    }
    return {};
}

// The raw and summary lines spell the same four fields differently.
struct RadioFieldKeys {
    std::string_view snr, rssi, path, path_len;
    bool blanks;  // blanks may follow the key
};

LoggedReception read_radio_fields(std::string_view timestamp, std::string_view body,
                                  const RadioFieldKeys& keys) {
    LoggedReception rx;
    rx.timestamp = timestamp;
    rx.snr = number_after(body, keys.snr, keys.blanks);
    rx.rssi = number_after(body, keys.rssi, keys.blanks);
    rx.path = path_after(body, keys.path, keys.blanks);
    rx.hops = hops_after(body, keys.path_len, keys.blanks);
    return rx;
}

LoggedReception read_raw(std::string_view timestamp, std::string_view body) {
    LoggedReception rx =
        read_radio_fields(timestamp, body, {"'snr':", "'rssi':", "'path':", "'path_len':", true});
    rx.message = raw_message(body);
    rx.packet_hash = digits_after(body, "'msg_hash':", true);
    return rx;
}

// Summary lines keep the first 48 characters of a longer message and add "...".
constexpr std::size_t kSummaryMessageChars = 48;

LoggedReception read_summary(std::string_view timestamp, std::string_view body) {
    LoggedReception rx =
        read_radio_fields(timestamp, body, {"snr=", "rssi=", "path=", "path_len=", false});
    rx.message = trailing_message(body);
    rx.message_cut = rx.message.ends_with("...") &&
                     text_base::utf8_length(rx.message) >= kSummaryMessageChars + 3;
    return rx;
}

struct SplitLine {
    std::string_view timestamp;
    std::string_view body;
};

// "YYYY-MM-DD HH:MM:SS" takes the first 19 characters, two blanks follow, then the body.
SplitLine split_line(std::string_view line) {
    SplitLine out{{}, line};
    std::size_t offsets[23];
    std::size_t count = 0;
    std::size_t pos = 0;
    offsets[0] = 0;
    while (count < 22 && pos < line.size()) {
        pos = text_base::utf8_offset(line.substr(pos), 1) + pos;
        offsets[++count] = pos;
    }
    if (count >= 19 && line[offsets[4]] == '-' && line[offsets[7]] == '-') {
        out.timestamp = line.substr(0, offsets[19]);
    }
    if (count > 21) out.body = line.substr(offsets[21]);
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class LogReader {
public:
    // Reserving for every raw marker in the text spares the copies and fresh pages of growth.
    explicit LogReader(std::string_view text) {
        _log.receptions.reserve(occurrences(text, "[RX-RAW]"));
    }

    void read(std::string_view line) {
        const SplitLine split = split_line(line);
        if (!split.timestamp.empty()) {
            if (_log.first_timestamp.empty()) _log.first_timestamp = split.timestamp;
            _log.last_timestamp = split.timestamp;
        }
        if (line.find("=== routing log started") != std::string_view::npos) {
            ++_log.log_starts;
            return;
        }
        const std::string_view body = split.body;
        if (body.starts_with("[TX]")) {
            _log.sends.push_back({split.timestamp, trailing_message(body)});
        } else if (body.starts_with("[RX-RAW]")) {
            _log.receptions.push_back(read_raw(split.timestamp, body));
            if (!_raw_seen) _summaries = {};
            _raw_seen = true;
        } else if (body.starts_with("[RX]")) {
            if (!_raw_seen) _summaries.push_back(split);
        } else if (body.starts_with("[EVT")) {
            _log.events.push_back({split.timestamp, body});
        }
    }

    CoverageLog finish() && {
        if (!_raw_seen) {
            _log.receptions.reserve(_summaries.size());
            for (const SplitLine& line : _summaries) {
                _log.receptions.push_back(read_summary(line.timestamp, line.body));
            }
        }
        return std::move(_log);
    }

private:
    CoverageLog _log;
    // The writer puts a raw line after every summary line, so summaries are read only once
    // the whole log has shown that it holds no raw line.
    bool _raw_seen = false;
    std::vector<SplitLine> _summaries;
};

// Lines end at a line feed, a carriage return, or both.
std::size_t line_end(std::string_view text, std::size_t from) {
    const std::size_t feed = std::min(text.find('\n', from), text.size());
    return std::min(feed, text.substr(0, feed).find('\r', from));
}

}  // namespace

CoverageLog read_coverage_log(std::string_view text) {
    LogReader reader(text);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = line_end(text, start);
        reader.read(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return std::move(reader).finish();
}

}  // namespace mesh_sync
