#pragma once
// What the mesh-sync command line asks for. The first argument picks the mode; arguments a
// mode does not use are ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/race_lists.h"

namespace mesh_sync::tool {

enum class Mode { usage, help, selftest, sim, radio, bridge, coverage, station, gateway };

// The bus a station or a gateway's mesh side uses.
enum class Link { none, bus, udp, radio, relay, meshchat };

struct Command {
    Mode mode = Mode::usage;
    std::string port;  // radio, bridge: serial port name
    int channel = 0;   // radio, bridge: channel slot
    bool listen_only = false;
    std::string bus_path;               // sim (empty: the default next to the tool), bridge
    std::string route_log;              // radio: routing-log capture file (empty: none)
    std::string log_path;               // coverage: the routing log to read
    std::optional<std::string> source;  // coverage: label (default: log_path)
    std::optional<std::vector<std::string>> tents;  // coverage: tents expected to be heard
    std::string station;                            // coverage, station: this station's id
    std::string name;                               // gateway (empty: the kept name)
    std::string roster;                             // station: the roster CSV
    std::string tent;                               // station (empty: the station id)
    std::string state_path;                         // station (empty: none)
    bool send_v1 = false;                           // station: also "v1" lines for old peers
    bool observe = false;                           // station: no tent of its own, checks nobody in
    std::string web;         // station: "[HOST:]PORT" of the page (empty: none)
    std::string board;       // station: "[HOST:]PORT" of the read-only board (empty: none)
    std::string pin;         // station: what the board asks for (empty: nothing)
    std::string course;      // station: the course CSV (empty: none)
    std::string margin;      // station: "MINUTES[,PERCENT]" before a runner is overdue
    Link link = Link::none;  // station; gateway: its mesh side
    std::string udp_port;    // --udp
    std::string broadcast;   // --udp (empty: the limited broadcast)
    std::string relay_url;   // --relay; gateway: its relay side
    std::string agency;
    std::string event;
    std::string meshchat_url;
    std::string error;  // set for bad input, with the usage mode
};

// "MINUTES[,PERCENT]" as an overdue margin; nothing when it is not one.
std::optional<race::Margin> parse_margin(std::string_view text);

// `args` without the program name.
Command parse_command_line(const std::vector<std::string_view>& args);

std::string usage_text();

}  // namespace mesh_sync::tool
