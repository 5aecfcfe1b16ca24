#pragma once
// The fake-radio program's command line.

#include <string>
#include <vector>

#include "fake_radio.h"
#include "route.h"

namespace fake_radio {

struct CommandLine {
    Options options;                         // everything but the mesh
    std::vector<Route> routes;               // empty: the default routes
    std::string mesh_file;                   // empty: a mesh of this process only
    int loss_percent = 0;                    // chance that a copy reaching this radio is lost
    std::vector<std::string> control_lines;  // --exec lines, then the --script file's
    bool help = false;
};

// Throws std::invalid_argument with a sentence for the user.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string help_text();

}  // namespace fake_radio
