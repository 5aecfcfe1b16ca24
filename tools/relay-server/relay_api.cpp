/*
 * Serves the relay's send, messages and health requests over RelayStore. Each request first checks
 * the bucket's form and the token, hashes the token salted with the bucket, and asks the store to
 * admit it before any other work. A send body is parsed by a SAX reader that keeps only the
 * station and the lines and enforces the limits while it parses. The clock given to the
 * constructor stamps appends and sets the cutoffs for activity and pruning.
 */
#include "relay_api.h"

#include <openssl/evp.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace relay {

namespace {

using nlohmann::json;

constexpr std::size_t MAX_TOKEN_BYTES = 256;

std::string dump(const json& value) {
    // With error_handler_t::replace, invalid UTF-8 in a stored station or line is written as
    // U+FFFD instead of throwing, so such a line cannot break a messages reply.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply ok(json body) { return {200, dump(body)}; }

// Only a hash of the token is stored; the bucket salts it.
TokenHash token_hash(const std::string& bucket, const std::string& token) {
    TokenHash hash{};
    // The newline separates the two parts: a valid bucket is 16 hex digits and holds no newline,
    // so no other bucket and token pair gives the same text.
    const std::string salted = bucket + '\n' + token;
    unsigned int size = 0;
    EVP_Digest(salted.data(), salted.size(), hash.data(), &size, EVP_sha256(), nullptr);
    return hash;
}

}  // namespace

namespace {

// Reads the body as it is parsed, keeping only the station and the lines, so that parsing costs
// little more than the body itself whatever its shape (a tree of 4 MiB of "[" would cost
// hundreds of MiB). Stops at the first thing that is wrong.
class SendBodyReader : public nlohmann::json_sax<json> {
public:
    explicit SendBodyReader(const RelayLimits& limits) : _limits(limits) {}

    // The first failure wins. A missing station or events key is checked only after the whole body
    // was read.
    std::variant<SendBody, std::string> result() && {
        if (!_problem.empty()) return std::move(_problem);
        if (!_station) return std::string("\"station\" must be a text");
        if (!_events) return std::string("\"events\" must be a list of lines");
        return SendBody{std::move(*_station), std::move(*_events)};
    }

    bool null() override { return _value(false); }
    bool boolean(bool) override { return _value(false); }
    bool number_integer(number_integer_t) override { return _value(false); }
    bool number_unsigned(number_unsigned_t) override { return _value(false); }
    bool number_float(number_float_t, const string_t&) override { return _value(false); }
    bool binary(binary_t&) override { return _value(false); }
    // At depth 2, `_key` still holds the last key read at depth 1, because no object may appear
    // inside; so inside the events list it still reads "events".
    bool string(string_t& text) override {
        if (_depth == 1 && _key == "station") {
            if (text.size() > _limits.max_station_bytes) return _fail("station id too long");
            _station = std::move(text);
            return true;
        }
        if (_depth == 2 && _key == "events") {
            if (text.size() > _limits.max_line_bytes) {
                return _fail("a line is longer than " + std::to_string(_limits.max_line_bytes) +
                             " bytes");
            }
            // This is checked before the push, so exactly max_lines lines pass and the next one
            // fails.
            if (_events->size() == _limits.max_lines) {
                return _fail("at most " + std::to_string(_limits.max_lines) + " lines per post");
            }
            _events->push_back(std::move(text));
            return true;
        }
        // Text at the top level, or as the events value itself, fails in _value; text under any
        // other key is skipped.
        return _value(true);
    }
    // Keys of an inner object would be mistaken for the body's own.
    bool start_object(std::size_t) override {
        // _value(false) gives the specific message when the inner object sits under station or
        // events or in the list; for any other key it returns true, and the generic message is
        // set.
        if (_depth != 0) return _value(false) && _fail("the body holds an object inside it");
        return _nest();
    }
    bool end_object() override { return --_depth, true; }
    bool key(string_t& name) override {
        _key = std::move(name);
        return true;
    }
    bool start_array(std::size_t) override {
        if (_depth == 0) return _fail("body is not a JSON object");
        // A repeated events key starts the list over, because emplace replaces the earlier one. A
        // list under another key passes _value, is skipped, and still counts as a level.
        if (_depth == 1 && _key == "events")
            _events.emplace();
        else if (!_value(false))
            return false;
        return _nest();
    }
    bool end_array() override { return --_depth, true; }
    // Any syntax error, including an empty or truncated body, ends with this message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return _fail("body is not a JSON object");
    }

private:
    // A value other than a station or a line: wrong under "station" or "events", ignored under
    // any other name.
    bool _value(bool text) {
        if (_depth == 0) return _fail("body is not a JSON object");
        if (_depth == 1 && _key == "station") return _fail("\"station\" must be a text");
        if (_depth == 1 && _key == "events") return _fail("\"events\" must be a list of lines");
        if (_depth == 2 && _key == "events" && !text) {
            return _fail("every event must be a text line");
        }
        return true;
    }
    // Nothing the relay reads lies deeper than a list inside the object.
    bool _nest() {
        if (++_depth > 2) return _fail("the body nests deeper than a list of lines");
        return true;
    }
    bool _fail(std::string problem) {
        if (_problem.empty()) _problem = std::move(problem);
        return false;
    }

    const RelayLimits& _limits;
    int _depth = 0;
    std::string _key;
    std::optional<std::string> _station;
    std::optional<std::vector<std::string>> _events;
    std::string _problem;
};

}  // namespace

std::variant<SendBody, std::string> parse_send_body(std::string_view body,
                                                    const RelayLimits& limits) {
    SendBodyReader reader(limits);
    // Whether parsing stopped early is read from the reader's state, not from sax_parse's return.
    json::sax_parse(body, &reader);
    return std::move(reader).result();
}

bool valid_bucket(std::string_view bucket) {
    // Exactly 16 characters from 0-9 and a-f; upper-case hex is refused.
    if (bucket.size() != 16) return false;
    for (const char c : bucket) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

RelayApi::RelayApi(RelayStore& store, RelayLimits relay_limits, std::function<std::int64_t()> clock)
    : limits(relay_limits), _store(store), _clock(std::move(clock)) {}

std::variant<TokenHash, Reply> RelayApi::_hash(const std::string& bucket,
                                               const std::optional<std::string>& token) {
    // This order fixes which error a bad request gets: a malformed bucket gets 404 before any
    // token check, then a missing token, then an overlong one.
    if (!valid_bucket(bucket)) return json_error(404, "no such event bucket");
    if (!token || token->empty()) return json_error(401, "missing X-HV-Token header");
    if (token->size() > MAX_TOKEN_BYTES) return json_error(401, "X-HV-Token is too long");
    return token_hash(bucket, *token);
}

std::variant<Admission, Reply> RelayApi::_admit(const std::string& bucket,
                                                const std::optional<std::string>& token) {
    auto hash = _hash(bucket, token);
    if (auto* refused = std::get_if<Reply>(&hash)) return std::move(*refused);
    const Admission admission = _store.admit(bucket, std::get<TokenHash>(hash));
    if (admission == Admission::wrong_token) return json_error(403, "wrong token for this event");
    return admission;
}

Reply RelayApi::send(const std::string& bucket, const std::optional<std::string>& token,
                     std::string_view body) {
    // _admit is not used here because append needs the token hash too.
    auto hash = _hash(bucket, token);
    if (auto* refused = std::get_if<Reply>(&hash)) return *refused;
    // Admission comes before parsing, so a wrong token gets 403 before the body is read; append
    // can still report wrong_token, handled below.
    if (_store.admit(bucket, std::get<TokenHash>(hash)) == Admission::wrong_token) {
        return json_error(403, "wrong token for this event");
    }
    auto parsed = parse_send_body(body, limits);
    if (const auto* problem = std::get_if<std::string>(&parsed)) return json_error(400, *problem);
    const auto& request = std::get<SendBody>(parsed);
    const Appended appended =
        _store.append(bucket, std::get<TokenHash>(hash), request.station, request.events, _clock());
    switch (appended.outcome) {
        case Stored::stored:
            return ok(
                {{"ok", true}, {"accepted", request.events.size()}, {"cursor", appended.cursor}});
        case Stored::wrong_token:
            return json_error(403, "wrong token for this event");
        case Stored::bucket_full:
            return json_error(507,
                              "this event's storage on the relay is full; nothing of this post was "
                              "kept, lines already accepted are kept until they expire");
        // relay_full leaves the switch and gets the reply that follows it.
        case Stored::relay_full:
            break;
    }
    return json_error(507,
                      "the relay's storage is full; nothing of this post was kept, lines already "
                      "accepted are kept until they expire");
}

Reply RelayApi::messages(const std::string& bucket, const std::optional<std::string>& token,
                         const std::string& since, const std::string& station) {
    auto admission = _admit(bucket, token);
    if (auto* refused = std::get_if<Reply>(&admission)) return *refused;
    std::int64_t cursor = 0;
    // from_chars accepts a leading minus but no plus sign or spaces. An empty text, trailing bytes
    // such as "12x", a negative number or an overflow all give the same 400.
    const auto [end, error] = std::from_chars(since.data(), since.data() + since.size(), cursor);
    if (since.empty() || error != std::errc() || end != since.data() + since.size() || cursor < 0) {
        return json_error(400, "\"since\" must be a cursor (a whole number, 0 or more)");
    }
    // This is checked after the cursor, so a request with both wrong reports the cursor.
    if (station.size() > limits.max_station_bytes) return json_error(400, "station id too long");
    // Nobody has posted to the bucket yet: nothing to give, and nothing is noted.
    if (std::get<Admission>(admission) == Admission::unknown_bucket) {
        // The given cursor is echoed back, so the client's next poll asks from the same place.
        return ok({{"messages", json::array()}, {"cursor", cursor}, {"more", false}});
    }
    const Page page = _store.after(bucket, station, cursor, limits.page_lines, _clock());
    json lines = json::array();
    for (const auto& stored : page.lines) {
        lines.push_back(
            {{"cursor", stored.cursor}, {"station", stored.station}, {"line", stored.line}});
    }
    return ok({{"messages", std::move(lines)}, {"cursor", page.cursor}, {"more", page.more}});
}

Reply RelayApi::health(const std::string& bucket, const std::optional<std::string>& token) {
    auto admission = _admit(bucket, token);
    if (auto* refused = std::get_if<Reply>(&admission)) return *refused;
    // An unknown bucket reports 0 without asking the store; otherwise the store counts stations
    // heard within the last limits.active seconds, 600 by default.
    const std::int64_t count = std::get<Admission>(admission) == Admission::unknown_bucket
                                   ? 0
                                   : _store.station_count(bucket, _clock() - limits.active);
    return ok({{"ok", true}, {"station_count", count}});
}

// Lines older than now minus the retention, 72 hours by default, are dropped.
void RelayApi::prune() { _store.prune(_clock() - limits.retention); }

}  // namespace relay
