/*
 * Turns the parsed command line into the setup for the page and board, and derives the default
 * state file path from the station id.
 */
#include "station_pages_setup.h"

#include "files/utf8_path.h"

namespace mesh_sync::tool {

checkin::PagesSetup pages_setup(const Command& command) {
    checkin::PagesSetup setup;
    // An empty --web or --board leaves that listener unset, so an empty address is never parsed.
    if (!command.web.empty()) setup.web = checkin::parse_listen_address(command.web);
    if (!command.board.empty()) setup.board = checkin::parse_listen_address(command.board);
    setup.pin = command.pin;
    return setup;
}

std::filesystem::path default_state_path(const Command& command) {
    std::string name;
    for (const char c : command.station) {
        const bool unsafe = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                            c == '<' || c == '>' || c == '|' ||
                            static_cast<unsigned char>(c) < 0x20;
        // Each unsafe byte becomes one '_': station "Aid 1/2" gives "Aid 1_2.state".
        name += unsafe ? '_' : c;
    }
    if (name == "." || name == "..") name = "_";
    // The file goes in the roster's folder; a roster path without a folder puts it in the current
    // directory.
    return file_base::utf8_path(command.roster).parent_path() /
           file_base::utf8_path(name + ".state");
}

}  // namespace mesh_sync::tool
