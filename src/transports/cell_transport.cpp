/*
 * CellTransport fills in HttpBatchTransport's overrides for a relay. _post wraps a batch in a JSON
 * body with the station name, _poll_messages fetches lines after the stored cursor and delivers
 * them, and _poll_status reads the station count. Every request goes through _relay, which builds
 * the bucket URL and adds the token header and CA file. Cursor, link state, catch-up and station
 * count are atomics: written here, read by the getters.
 */
#include "transports/cell_transport.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "text/strings.h"
#include "text/utf8.h"
#include "transports/http_answer.h"

namespace mesh_sync {

namespace {

using nlohmann::json;

// The error names the path, never the body, so the relay's text does not reach the message.
json parse_answer(const std::string& text, std::string_view path) {
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        throw HttpError("relay answered " + std::string(path) + " with something that is not JSON");
    }
}

}  // namespace

// Delegating lets relay_ids read agency and event before the private constructor moves them out of
// options.
CellTransport::CellTransport(CellOptions options)
    : CellTransport(options, relay_ids(options.agency, options.event)) {}

CellTransport::CellTransport(CellOptions& options, RelayIds ids)
    : HttpBatchTransport(options.timing, "[CELL]", RELAY_POST_LIMITS),
      agency(std::move(options.agency)),
      event(std::move(options.event)),
      station(text_base::trim(options.station)),
      base(relay_url(options.url, options.default_url)),
      bucket(std::move(ids.bucket)),
      _token(std::move(ids.token)),
      _ca_file(std::move(options.ca_file)) {}

CellTransport::~CellTransport() { stop(); }

std::string CellTransport::_start_message() const {
    return "[CELL] relay " + base + " bucket=" + bucket + " station=" + repr_text(station);
}

std::string CellTransport::_relay(std::string_view path, std::string_view query, std::string body) {
    // For example base/e/<bucket>/messages?since=5&station=A; the token goes in a header instead
    // of the URL.
    std::string url = base + "/e/" + bucket + "/" + std::string(path);
    if (!query.empty()) url += "?" + std::string(query);
    HttpRequest request = _request(std::move(url));
    request.headers.push_back("X-HV-Token: " + _token);
    request.ca_file = _ca_file;
    // An empty body means GET; _post always passes a non-empty JSON object.
    if (!body.empty()) {
        request.post = true;
        request.headers.emplace_back("Content-Type: application/json");
        request.body = std::move(body);
    }
    return http_fetch(request);
}

void CellTransport::_post(const std::vector<std::string>& batch) {
    nlohmann::ordered_json body;
    body["station"] = station;
    body["events"] = batch;
    const std::string text = body.dump(-1, ' ', true, json::error_handler_t::replace);
    parse_answer(_relay("send", {}, text), "send");
}

void CellTransport::_poll_messages() {
    const std::string query =
        "since=" + std::to_string(_cursor.load()) + "&station=" + _url_quote(station);
    const json answer = parse_answer(_relay("messages", query, {}), "messages");

    // Read the whole answer before acting on it, so a malformed one changes nothing.
    const json& entries = answer_field(answer, "messages");
    // A missing list means no lines; any other non-array fails the poll before delivery or any
    // cursor change.
    if (!entries.is_null() && !entries.is_array()) throw HttpError("relay messages is not a list");
    const json& cursor_field = answer_field(answer, "cursor");
    std::optional<std::int64_t> cursor;
    if (!cursor_field.is_null()) {
        // A cursor that is present must be an integer; an absent one leaves the stored cursor as
        // it is.
        cursor = answer_integer(cursor_field);
        if (!cursor) throw HttpError("relay cursor is not an integer");
    }
    struct Posted {
        std::string poster;
        std::string line;
    };
    std::vector<Posted> lines;
    if (entries.is_array()) {
        for (const json& entry : entries) {
            const auto line = answer_text(answer_field(entry, "line"));
            const auto poster = answer_text(answer_field(entry, "station"));
            // Entries with no text line are skipped; a missing poster becomes empty.
            if (line) lines.push_back({poster.value_or(""), std::string(text_base::trim(*line))});
        }
    }

    for (const auto& [poster, line] : lines) {
        // Lines blank after trimming are skipped here, but they still count toward lines, so such
        // a page does not mark catch-up by being empty.
        if (line.empty()) continue;
        if (on_poster) on_poster(poster);
        _deliver(line);
    }
    // A relay that says whether more lines wait is caught up with at its first page that is not
    // full; one that does not say, at its first empty answer. On a busy relay the second may
    // never come.
    const json& more = answer_field(answer, "more");
    // _caught_up is only ever set here, never cleared.
    if (lines.empty() || (more.is_boolean() && !more.get<bool>())) _caught_up = true;
    if (!cursor) return;
    // The cursor moves only after every line is delivered; if _deliver throws, the stored cursor
    // stays where it was.
    const std::int64_t previous = _cursor.exchange(*cursor);
    if (*cursor < previous) {
        _note("[CELL] the relay's cursor went back from " + std::to_string(previous) + " to " +
              std::to_string(*cursor) + " (its database was replaced); reading on from there");
    }
}

void CellTransport::_poll_status() {
    const json answer = parse_answer(_relay("health", {}, {}), "health");
    // A missing or non-integer count reads as 0.
    _station_count =
        static_cast<int>(answer_integer(answer_field(answer, "station_count")).value_or(0));
}

// A successful post clears the last error.
void CellTransport::_on_post_ok() { _set_last_error({}); }

void CellTransport::_on_link(bool up) { _online = up; }

}  // namespace mesh_sync
