#pragma once
// What the command line asks of the station's page and board, and the state file the page uses
// when none is given.

#include <filesystem>

#include "command_line.h"
#include "station_pages.h"

namespace mesh_sync::tool {

checkin::PagesSetup pages_setup(const Command& command);

// Beside the roster, named after the station: "Aid 1.state" for station "Aid 1"; characters a
// file name cannot hold become "_".
std::filesystem::path default_state_path(const Command& command);

}  // namespace mesh_sync::tool
