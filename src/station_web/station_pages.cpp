/*
 * Sets up a station's page and board. Each address gets its own StationSite, and every site shares
 * the desk, the audit log, the lock, the change feed and the race setup. One WebServer serves all
 * the sites, and it starts only after every requested address is listening. changed and
 * link_changed publish a "change" event to every open page.
 */
#include "station_pages.h"

#include <cstdio>
#include <variant>

namespace checkin {

StationPages::StationPages(StationDesk& desk, AuditLog& audit, std::mutex& mutex,
                           std::string station, std::function<nlohmann::json()> link)
    : _desk(desk),
      _audit(audit),
      _mutex(mutex),
      _station(std::move(station)),
      _link(std::move(link)) {}

bool StationPages::_listen(const ListenAddress& address, SiteAccess access, const char* what) {
    // A std::list keeps each site at a fixed address, which matters because the server keeps a
    // reference to the site it serves.
    auto& site = _sites.emplace_back(_desk, _audit, _mutex, _feed, _station, std::move(access),
                                     _link, _race);
    const auto port = _server.serve(address, site);
    // IPv6 hosts are bracketed for printing, so "::1" shows as "[::1]".
    const std::string host =
        address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]";
    if (const auto* error = std::get_if<std::string>(&port)) {
        std::fprintf(stderr, "mesh-sync: cannot serve the %s on %s:%d: %s\n", what, host.c_str(),
                     address.port, error->c_str());
        return false;
    }
    std::printf("%s at http://%s:%d/\n", what, host.c_str(), std::get<int>(port));
    std::fflush(stdout);
    return true;
}

bool StationPages::start(const PagesSetup& setup) {
    // Set before any _listen call, because each site copies _race when it is constructed.
    _race = setup.race;
    // The page changes data: beyond this machine it asks for the PIN, as the board does.
    const std::string web_pin = setup.web && !is_loopback(setup.web->host) ? setup.pin : "";
    if (setup.web && !_listen(*setup.web, {false, web_pin}, "page")) return false;
    if (setup.board && !_listen(*setup.board, {true, setup.pin}, "board")) return false;
    _server.start();
    return true;
}

void StationPages::changed(const std::string& bib, const std::string& origin) {
    _feed.publish("change", nlohmann::json{{"bib", bib}, {"origin", origin}}.dump(
                                -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void StationPages::link_changed() { _feed.publish("change", R"({"origin":"link"})"); }

}  // namespace checkin
