#pragma once
// The station's page over HTTP: the page's files, the desk's board and search as JSON, entries
// posted as JSON, and changes pushed as Server-Sent Events. A read-only site (the board for
// crews) refuses every change; a site with a PIN asks for it on every request.

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "change_feed.h"
#include "http_connection.h"
#include "race/course_csv.h"
#include "race/race_lists.h"
#include "station/race_board.h"
#include "station/station_desk.h"

namespace checkin {

struct SiteAccess {
    bool read_only = false;
    std::string pin;  // empty: none asked
};

// The course, when the station has one: the page then shows who is expected, overdue and still
// to come at this tent.
struct RaceSetup {
    std::optional<race::Course> course;
    race::Margin margin;
    std::function<race::Seconds()> now;  // empty: the system clock
};

class StationSite {
public:
    // `mutex` guards the desk (and the node behind it); `link` tells the transport's state as
    // JSON, under the same lock.
    StationSite(StationDesk& desk, AuditLog& audit, std::mutex& mutex, ChangeFeed& feed,
                std::string station, SiteAccess access, std::function<nlohmann::json()> link,
                RaceSetup race = {});

    http::Reply answer(const http::Request& request);

private:
    http::Reply _read(const http::Request& request);
    http::Reply _change(const http::Request& request);
    // What the page's state shows, taken under the lock; made JSON after it, so that the mesh
    // and the entries wait only for the copy.
    struct StateView {
        Board board;
        std::vector<RecentEntry> recent;
        nlohmann::json link;
        std::optional<TentRace> race;
        std::optional<WholeRace> whole_race;
    };
    StateView _state_view() const;
    nlohmann::json _state(const StateView& view) const;
    std::string _csv() const;

    StationDesk& _desk;
    AuditLog& _audit;
    std::mutex& _mutex;
    ChangeFeed& _feed;
    const std::string _station;
    const SiteAccess _access;
    std::function<nlohmann::json()> _link;
    const RaceSetup _race;
};

}  // namespace checkin
