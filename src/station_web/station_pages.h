#pragma once
// A station's page and its crews' board, when the command line asks for them: the sites over
// the station's desk, the feed of changes they share and the server they run on.

#include <functional>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "change_feed.h"
#include "listen_address.h"
#include "station_site.h"
#include "web_server.h"

namespace checkin {

struct PagesSetup {
    std::optional<ListenAddress> web;    // the page, which may change data
    std::optional<ListenAddress> board;  // read-only
    std::string pin;                     // what the board asks for; empty: nothing
    RaceSetup race;
};

class StationPages {
public:
    StationPages(StationDesk& desk, AuditLog& audit, std::mutex& mutex, std::string station,
                 std::function<nlohmann::json()> link);

    // Listens where asked and says where on standard output; false, after saying why on
    // standard error, when an address cannot be used.
    bool start(const PagesSetup& setup);
    // After every change to the table: the open pages fetch the board again.
    void changed(const std::string& bib, const std::string& origin);
    // After the link's state or the clocks' warning changed: the open pages fetch it.
    void link_changed();

private:
    bool _listen(const ListenAddress& address, SiteAccess access, const char* what);

    StationDesk& _desk;
    AuditLog& _audit;
    std::mutex& _mutex;
    const std::string _station;
    std::function<nlohmann::json()> _link;
    RaceSetup _race;
    ChangeFeed _feed;
    std::list<StationSite> _sites;
    WebServer _server;  // last: stopped before the sites go
};

}  // namespace checkin
