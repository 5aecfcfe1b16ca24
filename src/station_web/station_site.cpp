/*
 * Answers one HTTP request for a station site. GETs for paths outside /api/ serve the built-in
 * page files without any PIN; every other request first passes the PIN check when a PIN is set.
 * Other GETs go to _read, which serves the event stream, the state, search, one runner's detail
 * and the CSV export. POSTs go to _change, which parses a JSON body and calls the desk. The desk
 * and the audit log are touched only under the shared mutex.
 */
#include "station_site.h"

#include <ctime>

#include "page_files.h"
#include "station_json.h"

namespace checkin {

namespace {

using nlohmann::json;

// Sent with the page's files: resources only from this origin, no plugins, no base tag and no
// framing.
constexpr const char* PAGE_POLICY =
    "default-src 'self'; img-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Invalid UTF-8 in strings is replaced instead of making dump throw.
http::Reply json_reply(const json& body, int status = 200) {
    http::Reply reply(status, body.dump(-1, ' ', false, json::error_handler_t::replace));
    reply.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return reply;
}

// Each answer a change gives: 200 when it was made, 409 for a duplicate or a question, 422 when
// it is refused.
http::Reply outcome_reply(const Outcome& outcome) {
    const int status = outcome.kind == Outcome::done      ? 200
                       : outcome.kind == Outcome::refused ? 422
                                                          : 409;
    return json_reply(to_json(outcome), status);
}

// Empty when the query has no such parameter, so a missing bib or pin reads as an empty string.
std::string query(const http::Request& request, const char* name) {
    const auto found = request.target.query.find(name);
    return found == request.target.query.end() ? std::string() : found->second;
}

// Missing fields and non-string values both come back empty, so a bib sent as the number 12 reads
// as "".
std::string text_field(const json& body, const char* name) {
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Every byte up to the shorter length is compared whatever it holds, so the time taken does not
// depend on where the first difference lies; a length difference alone sets differ.
bool same_secret(std::string_view a, std::string_view b) {
    unsigned char differ = a.size() != b.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

}  // namespace

StationSite::StationSite(StationDesk& desk, AuditLog& audit, std::mutex& mutex, ChangeFeed& feed,
                         std::string station, SiteAccess access,
                         std::function<nlohmann::json()> link, RaceSetup race)
    : _desk(desk),
      _audit(audit),
      _mutex(mutex),
      _feed(feed),
      _station(std::move(station)),
      _access(std::move(access)),
      _link(std::move(link)),
      _race(std::move(race)) {}

http::Reply StationSite::answer(const http::Request& request) {
    const std::string& path = request.target.path;
    // Page files come before the PIN check, so the page can load without one; /export.csv is kept
    // out of this branch so it needs the PIN and goes to _read.
    if (request.head.method == "GET" && !path.starts_with("/api/") && path != "/export.csv") {
        const PageFile* file = page_file(path == "/" ? "/index.html" : path);
        if (file == nullptr) return http::json_error(404, "no such page");
        http::Reply reply(200, std::string(file->body), std::string(file->type));
        reply.headers = {{"Content-Security-Policy", PAGE_POLICY},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-cache"}};
        return reply;
    }
    // With a PIN set, the X-Station-Pin header is used when present, otherwise the pin query
    // parameter; with no PIN set, every request passes.
    if (!_access.pin.empty()) {
        const auto typed = request.head.header("X-Station-Pin");
        if (!same_secret(typed ? *typed : query(request, "pin"), _access.pin)) {
            return http::json_error(401, "this board needs its PIN");
        }
    }
    // The PIN check comes first, then the method, then read-only, so a read-only board answers 403
    // only to a caller who gave the right PIN.
    if (request.head.method == "GET") return _read(request);
    if (request.head.method != "POST") return http::json_error(405, "only GET and POST");
    if (_access.read_only) return http::json_error(403, "this board is read-only");
    return _change(request);
}

StationSite::StateView StationSite::_state_view() const {
    StateView view{_desk.board(), {}, _link ? _link() : json::object(), {}, {}};
    // Recent entries are copied only for sites that may change data, so the crews' board never
    // receives them.
    if (!_access.read_only) view.recent.assign(_desk.recent().begin(), _desk.recent().end());
    if (!_race.course) return view;
    // Seconds from the system clock, unless the setup supplies its own clock.
    const race::Seconds now = _race.now ? _race.now() : std::time(nullptr);
    const auto name = [this](const mesh_sync::BibRow& row) { return _desk.name_of(row); };
    // A desk with no tent gets the whole race; a tent's desk gets its own expected, overdue,
    // still-to-come and passed lists.
    if (_desk.tent.empty()) {
        view.whole_race = whole_race(_desk.rows(), name, *_race.course, now, _race.margin);
    } else {
        view.race = tent_race(_desk.rows(), name, *_race.course, _desk.tent, now, _race.margin);
    }
    return view;
}

json StationSite::_state(const StateView& view) const {
    json recent = json::array();
    for (const auto& entry : view.recent) recent.push_back(to_json(entry));
    json state = {
        {"station", _station},          {"tent", _desk.tent}, {"read_only", _access.read_only},
        {"board", to_json(view.board)}, {"recent", recent},   {"link", view.link}};
    if (view.whole_race) state["whole_race"] = to_json(*view.whole_race);
    if (view.race) state["race"] = to_json(*view.race);
    return state;
}

// Headquarters' table holds every tent's times on one line per runner.
std::string StationSite::_csv() const {
    // A tent's desk, or one without a course, exports the desk's own table; otherwise the tents
    // are named in course order for csv_by_tent.
    if (!_desk.tent.empty() || !_race.course) return _desk.csv();
    std::vector<std::string> tents;
    for (const auto& tent : _race.course->tents) tents.push_back(tent.name);
    return _desk.csv_by_tent(tents);
}

http::Reply StationSite::_read(const http::Request& request) {
    const std::string& path = request.target.path;
    if (path == "/api/events") {
        auto stream = _feed.subscribe();
        if (!stream) return http::json_error(503, "too many pages are open; close one");
        // ": open" is an event-stream comment line, so the browser sees the stream begin before
        // any event arrives; the stream then rides on the reply.
        http::Reply reply(200, ": open\n\n", "text/event-stream");
        reply.headers = {{"Cache-Control", "no-store"}};
        reply.events = std::move(stream);
        return reply;
    }
    if (path == "/api/state") {
        std::unique_lock lock(_mutex);
        const StateView view = _state_view();
        lock.unlock();
        return json_reply(_state(view));
    }
    // Every remaining path reads the desk or the audit log, so the lock is held until the reply is
    // built.
    std::lock_guard lock(_mutex);
    if (path == "/api/search") {
        json found = json::array();
        for (const auto& runner : _desk.search(query(request, "q"))) {
            found.push_back(to_json(runner));
        }
        return json_reply(found);
    }
    if (path == "/api/runner") {
        const std::string bib = query(request, "bib");
        const auto runner = _desk.runner(bib);
        if (!runner) return http::json_error(404, "bib " + bib + " is not known here");
        json history = json::array();
        for (const auto& entry : _audit.of(bib)) history.push_back(to_json(entry));
        json body = to_json(*runner);
        json columns = json::array();
        for (const auto& [name, value] : runner->columns) columns.push_back({name, value});
        body["columns"] = columns;
        body["history"] = history;
        return json_reply(body);
    }
    if (path == "/export.csv") {
        http::Reply reply(200, _csv(), "text/csv; charset=utf-8");
        reply.headers = {{"Cache-Control", "no-store"},
                         {"Content-Disposition", "attachment; filename=\"" + _station + ".csv\""}};
        return reply;
    }
    return http::json_error(404, "no such path");
}

http::Reply StationSite::_change(const http::Request& request) {
    // A form on another site can post to this address but cannot send JSON without asking first.
    const auto type = request.head.header("Content-Type");
    // Checked with starts_with, so "application/json; charset=utf-8" also passes.
    if (!type || !type->starts_with("application/json")) {
        return http::json_error(415, "changes are sent as application/json");
    }
    // Parsed without exceptions: invalid JSON gives a discarded value, which is not an object and
    // so ends in 400.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return http::json_error(400, "the body is not a JSON object");
    const std::string& path = request.target.path;
    // Taken only after the body is parsed, so a malformed request never holds the desk.
    std::lock_guard lock(_mutex);
    if (path == "/api/entry") {
        static const std::map<std::string, Action, std::less<>> ACTIONS{
            {"in", Action::in}, {"out", Action::out}, {"through", Action::through}};
        const auto action = ACTIONS.find(text_field(body, "action"));
        if (action == ACTIONS.end()) return http::json_error(400, "action is in, out or through");
        // confirm counts only when it is the boolean true; a string "true" or a number leaves it
        // false.
        const auto confirm = body.find("confirm");
        return outcome_reply(
            _desk.enter({text_field(body, "bib"), action->second, text_field(body, "time"),
                         confirm != body.end() && confirm->is_boolean() && confirm->get<bool>()}));
    }
    if (path == "/api/undo") {
        const auto id = body.find("id");
        // Only a JSON integer is accepted as the id, so 3.0 or "3" gives 400.
        if (id == body.end() || !id->is_number_integer()) {
            return http::json_error(400, "undo needs the entry's id");
        }
        return outcome_reply(_desk.undo(id->get<std::int64_t>()));
    }
    if (path == "/api/drop") {
        const auto reason = parse_drop_reason(text_field(body, "reason"));
        if (!reason) return http::json_error(400, "reason is medical, quit, cut-off or other");
        return outcome_reply(
            _desk.drop(text_field(body, "bib"), *reason, text_field(body, "where")));
    }
    if (path == "/api/correct") {
        return outcome_reply(_desk.correct(text_field(body, "bib"), text_field(body, "in"),
                                           text_field(body, "out")));
    }
    if (path == "/api/swap") {
        return outcome_reply(_desk.swap(text_field(body, "a"), text_field(body, "b")));
    }
    return http::json_error(404, "no such path");
}

}  // namespace checkin
