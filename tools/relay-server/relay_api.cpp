#include "relay_api.h"

#include <openssl/evp.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace relay {

namespace {

using nlohmann::json;

constexpr std::size_t MAX_TOKEN_BYTES = 256;

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply ok(json body) { return {200, dump(body)}; }

// Only a hash of the token is stored; the bucket salts it.
TokenHash token_hash(const std::string& bucket, const std::string& token) {
    TokenHash hash{};
    const std::string salted = bucket + '\n' + token;
    unsigned int size = 0;
    EVP_Digest(salted.data(), salted.size(), hash.data(), &size, EVP_sha256(), nullptr);
    return hash;
}

}  // namespace

std::variant<SendBody, std::string> parse_send_body(std::string_view body,
                                                    const RelayLimits& limits) {
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::string("body is not a JSON object");
    const auto station = parsed.find("station");
    if (station == parsed.end() || !station->is_string()) {
        return std::string("\"station\" must be a text");
    }
    SendBody result{station->get<std::string>(), {}};
    if (result.station.size() > limits.max_station_bytes) return std::string("station id too long");
    const auto events = parsed.find("events");
    if (events == parsed.end() || !events->is_array()) {
        return std::string("\"events\" must be a list of lines");
    }
    if (events->size() > limits.max_lines) {
        return "at most " + std::to_string(limits.max_lines) + " lines per post";
    }
    for (const json& event : *events) {
        if (!event.is_string()) return std::string("every event must be a text line");
        const auto& line = event.get_ref<const std::string&>();
        if (line.size() > limits.max_line_bytes) {
            return "a line is longer than " + std::to_string(limits.max_line_bytes) + " bytes";
        }
        result.events.push_back(line);
    }
    return result;
}

bool valid_bucket(std::string_view bucket) {
    if (bucket.size() != 16) return false;
    for (const char c : bucket) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Reply json_error(int status, std::string_view message) {
    return {status, dump(json{{"error", message}})};
}

RelayApi::RelayApi(RelayStore& store, RelayLimits relay_limits, std::function<std::int64_t()> clock)
    : limits(relay_limits), _store(store), _clock(std::move(clock)) {}

std::optional<Reply> RelayApi::_refuse(const std::string& bucket,
                                       const std::optional<std::string>& token) {
    if (!valid_bucket(bucket)) return json_error(404, "no such event bucket");
    if (!token || token->empty()) return json_error(401, "missing X-HV-Token header");
    if (token->size() > MAX_TOKEN_BYTES) return json_error(401, "X-HV-Token is too long");
    if (!_store.admit(bucket, token_hash(bucket, *token), _clock())) {
        return json_error(403, "wrong token for this event");
    }
    return std::nullopt;
}

Reply RelayApi::send(const std::string& bucket, const std::optional<std::string>& token,
                     std::string_view body) {
    if (auto refused = _refuse(bucket, token)) return *refused;
    auto parsed = parse_send_body(body, limits);
    if (const auto* problem = std::get_if<std::string>(&parsed)) return json_error(400, *problem);
    const auto& request = std::get<SendBody>(parsed);
    const std::int64_t cursor = _store.append(bucket, request.station, request.events, _clock());
    return ok({{"ok", true}, {"accepted", request.events.size()}, {"cursor", cursor}});
}

Reply RelayApi::messages(const std::string& bucket, const std::optional<std::string>& token,
                         const std::string& since, const std::string& station) {
    if (auto refused = _refuse(bucket, token)) return *refused;
    std::int64_t cursor = 0;
    const auto [end, error] = std::from_chars(since.data(), since.data() + since.size(), cursor);
    if (since.empty() || error != std::errc() || end != since.data() + since.size() || cursor < 0) {
        return json_error(400, "\"since\" must be a cursor (a whole number, 0 or more)");
    }
    if (station.size() > limits.max_station_bytes) return json_error(400, "station id too long");
    const Page page = _store.after(bucket, station, cursor, limits.page_lines, _clock());
    json lines = json::array();
    for (const auto& stored : page.lines) {
        lines.push_back(
            {{"cursor", stored.cursor}, {"station", stored.station}, {"line", stored.line}});
    }
    return ok({{"messages", std::move(lines)}, {"cursor", page.cursor}});
}

Reply RelayApi::health(const std::string& bucket, const std::optional<std::string>& token) {
    if (auto refused = _refuse(bucket, token)) return *refused;
    return ok(
        {{"ok", true}, {"station_count", _store.station_count(bucket, _clock() - limits.active)}});
}

void RelayApi::prune() { _store.prune(_clock() - limits.retention); }

}  // namespace relay
