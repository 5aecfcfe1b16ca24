#pragma once
// The transport that a station or a gateway asked for on the command line, and how to ask it
// what is wrong with it now.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "sync/transport.h"

namespace mesh_sync::tool {

struct StationLink {
    std::shared_ptr<Transport> transport;
    // The transport's current trouble, "" when none; empty for a transport that has no words
    // for it (a failing send is reported where it happens).
    std::function<std::string()> trouble{};
    // The lines a radio has not confirmed yet; empty for the other transports.
    std::function<std::vector<std::string>()> unconfirmed{};
};

// The relay never hands a poster its own lines. Posting under a name of this run (the id, '~'
// and a random suffix) lets two stations or gateways given one id by mistake hear each other,
// and say so; the lines themselves carry the id alone.
std::string run_poster(const std::string& id);

// `link` of the command, sending as `station`.
StationLink make_link(const Command& command, Link link, const std::string& station);

}  // namespace mesh_sync::tool
