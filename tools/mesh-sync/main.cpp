// mesh-sync: the sync library's own command-line tool.

#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "coverage_tool.h"
#include "radio_tools.h"
#include "selftest.h"
#include "sim_window.h"

namespace {

std::filesystem::path default_bus_path() {
    std::error_code error;
    const auto tool = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::current_path() : tool.parent_path()) / "mesh_bus.log";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mesh_sync::tool;
    const Command command =
        parse_command_line(std::vector<std::string_view>(argv + 1, argv + argc));
    switch (command.mode) {
        case Mode::selftest:
            return _selftest();
        case Mode::sim:
            return _sim(command.bus_path.empty() ? default_bus_path()
                                                 : std::filesystem::path(command.bus_path),
                        argc, argv);
        case Mode::radio:
            return _radiotest(command.port, command.channel, command.listen_only,
                              command.route_log);
        case Mode::bridge:
            return _radiobridge(command.port, command.channel, command.bus_path);
        case Mode::coverage:
            return coverage_command(command);
        case Mode::help:
            std::cout << usage_text();
            return 0;
        default:
            if (!command.error.empty()) std::cerr << "mesh-sync: " << command.error << "\n\n";
            std::cout << usage_text();
            return 2;
    }
}
