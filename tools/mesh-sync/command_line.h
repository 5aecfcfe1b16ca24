#pragma once
// What the mesh-sync command line asks for. The first argument picks the mode; arguments a
// mode does not use are ignored.

#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync::tool {

enum class Mode { usage, help, selftest, sim, radio, bridge };

struct Command {
    Mode mode = Mode::usage;
    std::string port;  // radio, bridge: serial port name
    int channel = 0;   // radio, bridge: channel slot
    bool listen_only = false;
    std::string bus_path;  // sim (empty: the default next to the tool), bridge
    std::string error;     // set for bad input, with the usage mode
};

// `args` without the program name.
Command parse_command_line(const std::vector<std::string_view>& args);

std::string usage_text();

}  // namespace mesh_sync::tool
