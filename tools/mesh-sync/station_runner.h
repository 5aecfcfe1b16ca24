#pragma once
// A headless check-in station: the roster's table joined to one transport through a MeshNode,
// driven by lines on standard input (a barcode reader or an operator), reporting what the
// mesh brings on standard output.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "interrupt_wait.h"
#include "roster_csv.h"
#include "station_pages.h"
#include "sync/transport.h"

namespace mesh_sync::tool {

struct StationSetup {
    std::string station;
    std::string tent;  // where this station checks runners in
    std::optional<std::filesystem::path> state_path{};
    // The transport's current trouble ("" when none), asked now and then; may be empty.
    std::function<std::string()> trouble{};
    // The lines the radio has not confirmed yet, asked now and then; may be empty.
    std::function<std::vector<std::string>()> unconfirmed{};
    // Also send each change as a "v1" line, for stations that know no other.
    bool send_v1 = false;
    // The page and the crews' board, when asked for.
    checkin::PagesSetup pages{};
};

// Starts the transport and runs until "quit", Ctrl-C or the end of input (which a station with
// a page outlives): 0; 1 when the transport, the state file or the page's address cannot be
// used at the start.
int run_station(const StationSetup& setup, Roster roster, Transport& transport,
                InterruptWait& interrupt);

}  // namespace mesh_sync::tool
